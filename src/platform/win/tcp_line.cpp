#include "platform/win/tcp_line.h"

namespace win {

std::unique_ptr<TcpLine> TcpLine::connect(const std::string& host, const std::string& port)
{
    const SOCKET s = connect_socket(host, port, CONNECT_TIMEOUT_MS);
    if (s == INVALID_SOCKET)
        return nullptr;
    std::unique_ptr<TcpLine> line(new TcpLine(s));
    if (!line->started())
        return nullptr;
    // The peer learns the state of the lines at once (all off, as a UART
    // starts), rather than guessing until the first change.
    line->send_control();
    return line;
}

void TcpLine::send_control()
{
    const nullmodem::Piece piece = side_.control();
    send_bytes(piece.bytes, piece.size);
}

void TcpLine::configure(uint32_t, uint8_t lcr)
{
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
    send_bytes(piece.bytes, piece.size);
}

uint8_t TcpLine::modem_inputs(uint64_t now_ns)
{
    pump();
    return arrivals().modem_inputs(now_ns);
}

void TcpLine::decode(const uint8_t* bytes, size_t count) { side_.decode(bytes, count, arrivals()); }

}  // namespace win
