/*
 * Translates both ways between UART signals and null-modem bytes: the outputs are packed into one
 * control value for encoding, and received bytes run through stream_, which keeps its place
 * between calls and yields an event only when one is complete.
 */
#include "platform/host/nullmodem_codec.h"

#include "hw/uart_regs.h"

namespace host {

static const uint8_t BREAK_CHAR = 0x00;

void nullmodem_encode_control(bool rts, bool dtr, bool brk, uint8_t out[2])
{
    nullmodem::encode_control(static_cast<uint8_t>((rts ? nullmodem::CONTROL_RTS : 0) |
                                                   (dtr ? nullmodem::CONTROL_DTR : 0) |
                                                   (brk ? nullmodem::CONTROL_BREAK : 0)),
                              out);
}

void NullModemDecoder::feed(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out)
{
    for (size_t n = 0; n < count; ++n) {
        nullmodem::Event event;
        if (!stream_.feed(bytes[n], event))
            continue;
        uart::RxChar c;
        if (!event.is_control) {
            c.data = event.value;
            out.push_back(c);
            continue;
        }
        // Both bits are rebuilt from each control event, so a line missing from it drops: DSR
        // alone after CTS and DSR leaves just UART_MSR_DSR.
        modem_status_ = static_cast<uint8_t>(((event.value & nullmodem::CONTROL_CTS) ? UART_MSR_CTS : 0) |
                                             ((event.value & nullmodem::CONTROL_DSR) ? UART_MSR_DSR : 0));
        if (event.value & nullmodem::CONTROL_BREAK) {
            c.data = BREAK_CHAR;
            c.errors = UART_LSR_BI | UART_LSR_FE;
            out.push_back(c);
        }
    }
}

}  // namespace host
