#include "kit/cable_check.h"

#include "hw/control_bytes.h"
#include "hw/uart_regs.h"
#include "link/uart_access.h"
#include "platform/pc.h"

namespace kit {

extern constexpr uint8_t CABLE_TEST_DATA[CABLE_TEST_BYTES] = {0x55, 0xAA, 0x00, 0xFF, 0x0F, 0xF0, 0x01, 0x80,
                                                   0x7F, 0xFE, 0x03, 0x14, 'Q', 'V', '7', '5'};

namespace {

constexpr bool has_no_stx()
{
    for (uint8_t byte : CABLE_TEST_DATA)
        if (byte == STX)
            return false;
    return true;
}
static_assert(has_no_stx(), "no test byte may start a command frame at a device");

// How long an input gets to follow its output: a USB adapter reports a
// change within a few milliseconds, a network server within a round trip.
// Generous, so that a loaded machine or network never passes for a cut wire.
const int32_t FOLLOW_TICKS = 20;  // about 1.1 s
// How long the last test bytes get to come back after the last went out.
const int32_t ECHO_TICKS = 20;
const int32_t SETTLE_TICKS = 4;  // about 0.2 s
const int32_t SEND_TICKS = 10;  // the transmitter's room for one byte

const uint8_t MSR_INPUTS = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD;

bool within(int32_t start, int32_t ticks) { return pc::clock() - start <= ticks; }

// Polls the modem status until `input` is `high`, within the limit.
bool input_becomes(uint8_t input, bool high)
{
    const int32_t start = pc::clock();
    do {
        if (((serial_in(UART_MSR) & input) != 0) == high)
            return true;
    } while (within(start, FOLLOW_TICKS));
    return false;
}

void set_outputs(uint8_t mcr) { serial_out(UART_MCR, static_cast<uint8_t>(mcr | UART_MCR_OUT2)); }

PairOutcome watch_pair(uint8_t output, uint8_t input, uint8_t at_rest)
{
    if (at_rest & input) {
        set_outputs(output);
        input_becomes(input, true);
        set_outputs(0);
        return input_becomes(input, false) ? PairOutcome::follows : PairOutcome::held_high;
    }
    set_outputs(output);
    const bool rose = input_becomes(input, true);
    set_outputs(0);
    if (!rose)
        return PairOutcome::no_change;
    return input_becomes(input, false) ? PairOutcome::follows : PairOutcome::rose_only;
}

// Takes every character waiting in the receiver into the result.
void take_received(CableResult& r)
{
    for (;;) {
        const uint8_t lsr = serial_in(UART_LSR);
        r.line_errors = static_cast<uint8_t>(r.line_errors | (lsr & UART_LSR_ERRORS));
        if (!(lsr & UART_LSR_DR))
            return;
        const uint8_t byte = serial_in(UART_RX);
        if (r.bytes_back < CABLE_TEST_BYTES && byte == CABLE_TEST_DATA[r.bytes_back] &&
            r.bytes_matched == r.bytes_back)
            ++r.bytes_matched;
        ++r.bytes_back;
    }
}

void send_test_bytes(CableResult& r)
{
    for (int k = 0; k < CABLE_TEST_BYTES; ++k) {
        const int32_t start = pc::clock();
        while (!(serial_in(UART_LSR) & UART_LSR_THRE)) {
            take_received(r);
            if (!within(start, SEND_TICKS))
                return;  // the transmitter never took it: what went out is told
        }
        serial_out(UART_TX, CABLE_TEST_DATA[k]);
        ++r.bytes_sent;
        take_received(r);
    }
    const int32_t start = pc::clock();
    while (r.bytes_back < r.bytes_sent && within(start, ECHO_TICKS))
        take_received(r);
    // Anything more that comes at once (a device's answer, noise) counts too.
    take_received(r);
}

bool uart_answers()
{
    serial_out(UART_SCR, 0x5A);
    if (serial_in(UART_SCR) != 0x5A)
        return false;
    serial_out(UART_SCR, 0xA5);
    return serial_in(UART_SCR) == 0xA5;
}

// 9600 baud, 8 data bits, no parity, 1 stop bit; FIFOs on and empty, no
// interrupts.
void set_line()
{
    const uint16_t divisor = static_cast<uint16_t>(UART_BASE_BAUD / 9600);
    serial_out(UART_IER, 0);
    serial_out(UART_LCR, UART_LCR_DLAB);
    serial_out(UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
    serial_out(UART_DLM, static_cast<uint8_t>(divisor >> 8));
    serial_out(UART_LCR, 0x03);
    serial_out(UART_FCR, UART_FCR_ENABLE | UART_FCR_CLEAR_RX | UART_FCR_CLEAR_TX);
    while (serial_in(UART_LSR) & UART_LSR_DR)
        serial_in(UART_RX);
}

// As a run stops the port: RTS first, then DTR.
void lower_outputs()
{
    set_outputs(UART_MCR_DTR);
    serial_out(UART_MCR, 0);
}

}  // namespace

CableResult check_cable(bool (*stop_requested)())
{
    const auto stop = [&](CableResult& r) {
        r.stopped = stop_requested != nullptr && stop_requested();
        if (r.stopped)
            lower_outputs();
        return r.stopped;
    };
    CableResult r;
    r.uart_found = uart_answers();
    if (!r.uart_found)
        return r;
    set_line();
    set_outputs(0);
    // What the far end drives reaches a network line a round trip after it
    // opens: the inputs are watched a while before they count as at rest.
    const int32_t start = pc::clock();
    while (within(start, SETTLE_TICKS))
        serial_in(UART_MSR);
    // Inputs that then fall (a plug that still showed the outputs an earlier
    // program raised) are given the follow time.
    input_becomes(MSR_INPUTS, false);
    r.inputs_at_rest = static_cast<uint8_t>(serial_in(UART_MSR) & MSR_INPUTS);
    if (stop(r))
        return r;
    r.pairs[0] = {"RTS", "CTS", watch_pair(UART_MCR_RTS, UART_MSR_CTS, r.inputs_at_rest)};
    if (stop(r))
        return r;
    r.pairs[1] = {"DTR", "DSR", watch_pair(UART_MCR_DTR, UART_MSR_DSR, r.inputs_at_rest)};
    if (stop(r))
        return r;
    r.pairs[2] = {"DTR", "DCD", watch_pair(UART_MCR_DTR, UART_MSR_DCD, r.inputs_at_rest)};
    if (stop(r))
        return r;
    set_outputs(UART_MCR_DTR | UART_MCR_RTS);
    take_received(r);  // nothing sent yet: whatever is there is no echo
    r.bytes_back = 0;
    r.bytes_matched = 0;
    r.line_errors = 0;
    send_test_bytes(r);
    if (!stop(r))
        lower_outputs();
    return r;
}

}  // namespace kit
