/*
 * Puts a UartSide between the UART's calls and QueuedLine: a register write sends a control piece
 * only when it changes a line, and arriving bytes are decoded into the arrival queue.
 */
#include "platform/hosted/tcp_line.h"

namespace hosted {

std::unique_ptr<TcpLine> TcpLine::start(std::unique_ptr<OsChannel> channel)
{
    std::unique_ptr<TcpLine> line(new TcpLine(std::move(channel)));
    // All off, as a UART starts, rather than a guess until the first change.
    line->send_control();
    return line;
}

void TcpLine::send_control()
{
    const nullmodem::Piece piece = side_.control();
    send(piece.bytes, piece.size);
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
    send(piece.bytes, piece.size);
}

uint8_t TcpLine::modem_inputs(uint64_t now_ns)
{
    // The driver may poll the status without asking for characters, so this call reads the channel
    // itself.
    pump(now_ns);
    return arrivals().modem_inputs(now_ns);
}

void TcpLine::decode(const uint8_t* bytes, size_t count) { side_.decode(bytes, count, arrivals()); }

}  // namespace hosted
