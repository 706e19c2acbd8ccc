#include "platform/win_comm/comm_errors.h"

#include "hw/uart_regs.h"

namespace win_comm {

void CommErrorMarker::feed(const CommErrors& errors, const uint8_t* bytes, size_t count,
                           std::deque<uart::RxChar>& out)
{
    if (errors.parity)
        waiting_ |= UART_LSR_PE;
    if (errors.framing)
        waiting_ |= UART_LSR_FE;
    if (errors.overrun)
        waiting_ |= UART_LSR_OE;
    if (errors.brk) {
        // An overrun before the break shows with the break, as the UART
        // would show it with the next character it kept.
        uart::RxChar c;
        c.errors = static_cast<uint8_t>(UART_LSR_BI | UART_LSR_FE | (waiting_ & UART_LSR_OE));
        out.push_back(c);
        waiting_ = 0;
    }
    for (size_t n = 0; n < count; ++n) {
        uart::RxChar c;
        c.data = bytes[n];
        c.errors = waiting_;
        waiting_ = 0;
        out.push_back(c);
    }
}

}  // namespace win_comm
