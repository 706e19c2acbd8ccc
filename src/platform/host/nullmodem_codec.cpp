#include "platform/host/nullmodem_codec.h"

#include "link/uart_regs.h"

namespace host {

static const uint8_t BREAK_CHAR = 0x00;

size_t nullmodem_encode_data(uint8_t byte, uint8_t out[2])
{
    out[0] = byte;
    if (byte != NULLMODEM_ESCAPE)
        return 1;
    out[1] = NULLMODEM_ESCAPE;
    return 2;
}

void nullmodem_encode_control(bool rts, bool dtr, bool brk, uint8_t out[2])
{
    out[0] = NULLMODEM_ESCAPE;
    out[1] = static_cast<uint8_t>((rts ? NULLMODEM_RTS : 0) | (dtr ? NULLMODEM_DTR : 0) |
                                  (brk ? NULLMODEM_BREAK : 0));
}

void NullModemDecoder::feed(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out)
{
    for (size_t n = 0; n < count; ++n) {
        const uint8_t b = bytes[n];
        if (!after_escape_) {
            if (b == NULLMODEM_ESCAPE) {
                after_escape_ = true;
            } else {
                uart::RxChar c;
                c.data = b;
                out.push_back(c);
            }
            continue;
        }
        after_escape_ = false;
        uart::RxChar c;
        if (b == NULLMODEM_ESCAPE) {
            c.data = NULLMODEM_ESCAPE;
            out.push_back(c);
            continue;
        }
        modem_status_ = static_cast<uint8_t>(((b & NULLMODEM_CTS) ? UART_MSR_CTS : 0) |
                                             ((b & NULLMODEM_DSR) ? UART_MSR_DSR : 0));
        if (b & NULLMODEM_BREAK) {
            c.data = BREAK_CHAR;
            c.errors = UART_LSR_BI | UART_LSR_FE;
            out.push_back(c);
        }
    }
}

}  // namespace host
