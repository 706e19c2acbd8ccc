// A register-level model of the 8250 / 16450 / 16550 UART: one state struct,
// one read and one write of the register file, with every side effect in the
// register that causes it.  Time comes from a TimeSource and the far end is a
// SerialLine, so the same model serves the simulated PC and real lines.
//
// Modelled: divisor latch and DLAB; IER (stored, no interrupts are raised);
// IIR/FCR with the 16-byte FIFOs of the 16550; LCR, with the character time
// it implies and the break bit; MCR with DTR, RTS, OUT1, OUT2 and loop-back
// (a THR byte comes back into the receiver after one character time, and the
// outputs come back as CTS = RTS, DSR = DTR, RI = OUT1, DCD = OUT2, with
// nothing put on the line); LSR with data ready, the four error bits (cleared
// by reading LSR) and THRE / TEMT after the transmitter's real timing (THR
// and shift register); overrun when a character arrives with no room; MSR
// with its delta bits (cleared by reading MSR); the scratch register.
#ifndef QV715_PLATFORM_UART16550_H
#define QV715_PLATFORM_UART16550_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace uart {

class Uart16550 {
public:
    Uart16550(SerialLine& line, TimeSource& time);

    uint8_t read(unsigned offset);            // offset 0 to 7
    void write(unsigned offset, uint8_t value);

    // The character time of the current setting, start and stop bits included.
    uint64_t character_ns() const;

private:
    // The register state and the transmitter and receiver timing: one state
    // struct, brought up to the present at every register access.
    // (Filled in with the implementation.)
    SerialLine& line_;
    TimeSource& time_;
};

}  // namespace uart

#endif
