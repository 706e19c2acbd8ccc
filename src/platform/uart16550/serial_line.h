// What stands behind a UART's pins: the line to the far end.  A simulated
// wire with a scripted device (the tests), a tty, or a TCP peer (the hosted
// build).  The UART model calls these; a line never calls the model, and
// no call blocks: waiting for a line is the business of the bus that holds
// the UART (the hosted bus sleeps on the line's descriptor; the simulated PC
// never waits).
#ifndef QV715_PLATFORM_SERIAL_LINE_H
#define QV715_PLATFORM_SERIAL_LINE_H

#include <cstdint>

namespace uart {

// One character as the receiver assembled it, with the errors found in it:
// any of UART_LSR_PE, UART_LSR_FE, UART_LSR_BI (a break comes as 0x00 with
// BI and FE).
struct RxChar {
    uint8_t data = 0;
    uint8_t errors = 0;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // The line parameters as programmed, whenever they change: the bit rate
    // (UART_BASE_BAUD / divisor) and the line control register, DLAB clear
    // (word length, stop bits, parity and the break bit UART_LCR_SBC).
    virtual void configure(uint32_t baud, uint8_t lcr) = 0;

    // The modem-control outputs as the UART drives them: UART_MCR_DTR and
    // UART_MCR_RTS of `mcr` (both inactive while the UART is in loop-back).
    virtual void set_modem_outputs(uint8_t mcr) = 0;

    // A character that has been shifted out completely, at now_ns.
    virtual void transmit(uint64_t now_ns, uint8_t byte) = 0;

    // The next character that has reached the receiver by now_ns, if any.
    // `receiver_has_room` tells whether the receive buffer (or FIFO) can take
    // one.  A line with timing of its own (a wire) hands characters over when
    // they arrive whatever the answer, and the UART overruns; a line whose
    // characters wait in a buffer of its own (a tty, a socket) hands one over
    // only when there is room, as hardware flow would.
    virtual bool receive(uint64_t now_ns, bool receiver_has_room, RxChar& out) = 0;

    // The modem-status inputs at now_ns as MSR bits: UART_MSR_CTS,
    // UART_MSR_DSR, UART_MSR_RI, UART_MSR_DCD.
    virtual uint8_t modem_inputs(uint64_t now_ns) = 0;
};

// The time base the model runs on: virtual in the simulated PC, monotonic in
// the hosted build.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual uint64_t now_ns() = 0;
};

}  // namespace uart

#endif
