#include "platform/hosted/uart_side.h"

#include "hw/uart_regs.h"

namespace nullmodem {

namespace {

// What the receiver assembles from a break: all bits zero.
const uint8_t BREAK_CHARACTER = 0x00;

}  // namespace

bool UartSide::set_break(uint8_t lcr)
{
    // The protocol carries no speed or framing; the model's pacing stands in
    // for the speed.  Only the break condition travels.
    const bool brk = (lcr & UART_LCR_SBC) != 0;
    if (brk == lines_.brk)
        return false;
    lines_.brk = brk;
    return true;
}

bool UartSide::set_outputs(uint8_t mcr)
{
    const bool dtr = (mcr & UART_MCR_DTR) != 0;
    const bool rts = (mcr & UART_MCR_RTS) != 0;
    if (dtr == lines_.dtr && rts == lines_.rts)
        return false;
    lines_.dtr = dtr;
    lines_.rts = rts;
    return true;
}

Piece UartSide::control() const { return control_piece(lines_); }

void UartSide::decode(const uint8_t* bytes, size_t count, arrival::ArrivalQueue& queue)
{
    for (size_t n = 0; n < count; ++n) {
        Event event;
        if (!decoder_.feed(bytes[n], event))
            continue;
        uart::RxChar c;
        if (!event.is_control) {
            c.data = event.value;
            queue.push_char(c);
            continue;
        }
        const DeviceLines lines = device_lines(event.value);
        queue.push_modem_inputs(
            static_cast<uint8_t>((lines.cts ? UART_MSR_CTS : 0) | (lines.dsr ? UART_MSR_DSR : 0)));
        if (lines.brk) {
            c.data = BREAK_CHARACTER;
            c.errors = UART_LSR_BI | UART_LSR_FE;
            queue.push_char(c);
        }
    }
}

}  // namespace nullmodem
