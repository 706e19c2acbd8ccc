/*
 * Carries a UART's traffic over a socket as null-modem bytes, with side_ keeping the state of the
 * outputs. A setter updates side_ and sends a control piece if that reports a change; decode()
 * passes received bytes through side_ into the arrival queue, which modem_inputs() reads after
 * pump().
 */
#include "platform/host/tcp_line.h"

#include <unistd.h>

#include "platform/host/tcp_connect.h"

namespace host {

std::unique_ptr<TcpLine> TcpLine::connect(const std::string& host, const std::string& port)
{
    const int fd = tcp_connect(host, port, CONNECT_TIMEOUT_MS);
    if (fd < 0)
        return nullptr;
    return adopt(fd);
}

std::unique_ptr<TcpLine> TcpLine::adopt(int fd)
{
    std::unique_ptr<TcpLine> line(new TcpLine(fd));
    if (!set_nonblocking(fd))
        return nullptr;
    send_without_delay(fd);
    // The peer learns the state of the lines at once (all off, as a UART
    // starts), rather than guessing until the first change.
    line->send_control();
    return line;
}

TcpLine::TcpLine(int fd) : BufferedLine(fd) {}

TcpLine::~TcpLine()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

// Takes the state from side_ alone, so a caller must update side_ first.
void TcpLine::send_control()
{
    const nullmodem::Piece piece = side_.control();
    send(piece.bytes, piece.size);
}

void TcpLine::configure(uint32_t, uint8_t lcr)
{
    // Of the line settings just the break goes to the peer; the baud rate is ignored.
    if (side_.set_break(lcr))
        send_control();
}

void TcpLine::set_modem_outputs(uint8_t mcr)
{
    if (side_.set_outputs(mcr))
        send_control();
}

void TcpLine::transmit(uint64_t, uint8_t byte)
{
    const nullmodem::Piece piece = nullmodem::data_piece(byte);
    send(piece.bytes, piece.size);
}

uint8_t TcpLine::modem_inputs(uint64_t now_ns)
{
    pump();
    return arrivals().modem_inputs(now_ns);
}

void TcpLine::decode(const uint8_t* bytes, size_t count) { side_.decode(bytes, count, arrivals()); }

}  // namespace host
