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
//
// Power-on state: the registers as the chip's reset leaves them (IER, MCR,
// FCR and SCR 0, no data, transmitter empty), with the line set up as the
// PC's firmware leaves it at start-up: divisor 12 (9600 baud), LCR 0x03
// (8 data bits, no parity, 1 stop bit).  The constructor tells the line that
// setting and the inactive DTR and RTS, so line and model agree from the
// start; after that the line hears only of changes.
//
// Time: every register access first brings the model up to the present: the
// transmitter's completed characters are handed to the line (or, in
// loop-back, to the own receiver) at the time each one finished, and the
// line is asked for what it delivered in between, in time order.  A read at
// time T therefore sees everything that completed at or before T.
//
// The receiver input is disconnected from the line in loop-back, as on the
// real part: the line is asked with no room (a buffered line keeps its
// characters, RTS being off towards it) and what a wire hands over anyway is
// lost.
#ifndef QV715_PLATFORM_UART16550_H
#define QV715_PLATFORM_UART16550_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace uart {

class Uart16550 {
public:
    Uart16550(SerialLine& line, TimeSource& time);
    Uart16550(const Uart16550&) = delete;
    Uart16550& operator=(const Uart16550&) = delete;

    uint8_t read(unsigned offset);  // offset 0 to 7 (higher bits ignored)
    void write(unsigned offset, uint8_t value);

    // The character time of the current setting, start and stop bits included.
    uint64_t character_ns() const;

    // When the model will next change by itself, as of the last access: the
    // end of the character in the transmitter's shift register (which may
    // bring THRE, TEMT, the next byte out of the FIFO, or in loop-back a
    // received byte).  NO_CHANGE when the transmitter is idle; whatever else
    // changes comes from the line.  The model never waits: a bus that lets
    // a polling program sleep asks this to know how long it may.
    static constexpr uint64_t NO_CHANGE = UINT64_MAX;
    uint64_t next_change_ns() const;

private:
    // The depth of each FIFO of the 16550; with FIFOs off both sides hold one
    // byte (THR, RBR), as on the 16450.
    static constexpr unsigned FIFO_DEPTH = 16;

    template <typename T>
    struct Fifo {
        T items[FIFO_DEPTH] = {};
        unsigned head = 0;
        unsigned count = 0;

        bool empty() const { return count == 0; }
        T& front() { return items[head]; }
        T& back() { return items[(head + count - 1) % FIFO_DEPTH]; }
        const T& at(unsigned i) const { return items[(head + i) % FIFO_DEPTH]; }
        void push(const T& item) { items[(head + count++) % FIFO_DEPTH] = item; }
        T pop();
        void clear() { head = count = 0; }
    };

    struct State {
        // Registers as programmed.
        uint8_t dll = 12;
        uint8_t dlm = 0;
        uint8_t ier = 0;
        uint8_t lcr = 0x03;
        uint8_t mcr = 0;
        uint8_t scr = 0;
        uint8_t fcr = 0;  // enable and trigger level, as written

        // Receiver: RBR (or the RX FIFO), the error bits latched for LSR.
        Fifo<RxChar> rx;
        uint8_t rbr_last = 0;    // what an RBR read gives when nothing waits
        uint8_t lsr_errors = 0;  // OE, PE, FE, BI not yet read from LSR

        // Transmitter: THR (or the TX FIFO) in front of the shift register.
        Fifo<uint8_t> tx;
        bool shifting = false;
        uint8_t shift_byte = 0;
        uint64_t shift_done_ns = 0;

        // Modem status: the inputs as last sampled, the deltas not yet read.
        uint8_t modem_inputs = 0;
        uint8_t msr_deltas = 0;

        // What the line was last told.
        uint32_t line_baud = 0;
        uint8_t line_lcr = 0;
        uint8_t line_outputs = 0;

        uint64_t now_ns = 0;  // the time the state has been brought to
    };

    uint8_t read_register(unsigned offset);
    void write_register(unsigned offset, uint8_t value);

    // Register side effects.
    uint8_t read_rbr();
    void write_thr(uint8_t value);
    void write_fcr(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);
    uint8_t read_lsr();
    uint8_t read_msr();

    // Time.
    void catch_up();
    void catch_up_to(uint64_t now_ns);
    void take_from_line(uint64_t at_ns);
    void finish_character(uint64_t at_ns);
    void start_character(uint8_t byte, uint64_t at_ns);

    // Receiver and modem status.
    void receive_character(const RxChar& c);
    bool fifo_enabled() const;
    unsigned fifo_capacity() const;
    uint8_t line_status() const;
    void sample_modem_inputs();

    // What the line is told.
    void tell_line_setting();
    void tell_modem_outputs();

    uint32_t divisor() const;
    bool loop_back() const;

    SerialLine& line_;
    TimeSource& time_;
    State s_;
};

}  // namespace uart

#endif
