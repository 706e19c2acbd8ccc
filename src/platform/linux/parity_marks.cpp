/*
 * Turns the tty's marked byte stream into received characters with line-status error bits, one
 * state step per byte. The state lives in the decoder between feed calls, so bytes must arrive in
 * order and an unfinished mark waits for the next call.
 */
#include "platform/linux/parity_marks.h"

#include "hw/uart_regs.h"

namespace linux_os {

static const uint8_t MARK = 0xFF;
static const uint8_t MARK_ERROR = 0x00;
static const uint8_t BREAK_CHAR = 0x00;

static uart::RxChar plain_char(uint8_t data)
{
    uart::RxChar c;
    c.data = data;
    return c;
}

void ParityMarkDecoder::feed(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out)
{
    for (size_t n = 0; n < count; ++n) {
        const uint8_t b = bytes[n];
        switch (state_) {
        case State::plain:
            if (b == MARK)
                state_ = State::after_mark;
            else
                out.push_back(plain_char(b));
            break;
        case State::after_mark:
            if (b == MARK) {
                out.push_back(plain_char(MARK));
                state_ = State::plain;
            } else if (b == MARK_ERROR) {
                state_ = State::after_mark_zero;
            } else {
                // Not a mark the tty makes; keep both bytes as data.
                out.push_back(plain_char(MARK));
                out.push_back(plain_char(b));
                state_ = State::plain;
            }
            break;
        case State::after_mark_zero: {
            // The byte after 0xFF 0x00 settles the case: 0x00 is a break, while 0x41 becomes one
            // character 0x41 flagged UART_LSR_PE with parity enabled, or UART_LSR_FE without.
            uart::RxChar c = plain_char(b);
            if (b == BREAK_CHAR)
                c.errors = UART_LSR_BI | UART_LSR_FE;
            else
                c.errors = parity_enabled_ ? UART_LSR_PE : UART_LSR_FE;
            out.push_back(c);
            state_ = State::plain;
            break;
        }
        }
    }
}

}  // namespace linux_os
