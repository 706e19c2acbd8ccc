#include "platform/host/tcp_line.h"

#include <unistd.h>

#include "hw/uart_regs.h"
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

void TcpLine::send_control()
{
    uint8_t pair[2];
    nullmodem_encode_control(rts_, dtr_, break_, pair);
    send(pair, sizeof pair);
}

void TcpLine::configure(uint32_t, uint8_t lcr)
{
    // The protocol carries no speed or framing; the model's pacing stands in
    // for the speed.  Only the break condition travels.
    const bool brk = (lcr & UART_LCR_SBC) != 0;
    if (brk == break_)
        return;
    break_ = brk;
    send_control();
}

void TcpLine::set_modem_outputs(uint8_t mcr)
{
    const bool dtr = (mcr & UART_MCR_DTR) != 0;
    const bool rts = (mcr & UART_MCR_RTS) != 0;
    if (dtr == dtr_ && rts == rts_)
        return;
    dtr_ = dtr;
    rts_ = rts;
    send_control();
}

void TcpLine::transmit(uint64_t, uint8_t byte)
{
    uint8_t encoded[2];
    send(encoded, nullmodem::encode_data(byte, encoded));
}

uint8_t TcpLine::modem_inputs(uint64_t)
{
    pump();
    return gone() ? 0 : decoder_.modem_status();
}

void TcpLine::decode(const uint8_t* bytes, size_t count) { decoder_.feed(bytes, count, queue()); }

}  // namespace host
