#include "platform/win/tcp_line.h"

#include "hw/uart_regs.h"

namespace win {

namespace {

// What the receiver assembles from a break: all bits zero.
const uint8_t BREAK_CHARACTER = 0x00;

}  // namespace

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
    const nullmodem::Piece piece = nullmodem::control_piece(nullmodem::DriverLines{rts_, dtr_, break_});
    send_bytes(piece.bytes, piece.size);
}

void TcpLine::configure(uint32_t, uint8_t lcr)
{
    // The protocol carries no speed or framing; only the break travels.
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
    const nullmodem::Piece piece = nullmodem::data_piece(byte);
    send_bytes(piece.bytes, piece.size);
}

uint8_t TcpLine::modem_inputs(uint64_t)
{
    pump();
    return gone() ? 0 : modem_status_;
}

// Data characters (and breaks, as 0x00 with BI and FE) wait in the queue; the
// modem lines take effect at once, whatever data is still waiting.
void TcpLine::decode(const uint8_t* bytes, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        nullmodem::Event event;
        if (!decoder_.feed(bytes[n], event))
            continue;
        uart::RxChar c;
        if (!event.is_control) {
            c.data = event.value;
            queue().push_back(c);
            continue;
        }
        const nullmodem::DeviceLines lines = nullmodem::device_lines(event.value);
        modem_status_ = static_cast<uint8_t>((lines.cts ? UART_MSR_CTS : 0) | (lines.dsr ? UART_MSR_DSR : 0));
        if (lines.brk) {
            c.data = BREAK_CHARACTER;
            c.errors = UART_LSR_BI | UART_LSR_FE;
            queue().push_back(c);
        }
    }
}

}  // namespace win
