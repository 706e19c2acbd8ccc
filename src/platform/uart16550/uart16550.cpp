#include "platform/uart16550/uart16550.h"

#include "hw/serial_timing.h"
#include "hw/uart_regs.h"

namespace uart {

namespace {

// The bits that exist in each register; the others read as 0.
constexpr uint8_t IER_BITS = 0x0F;
constexpr uint8_t MCR_BITS = static_cast<uint8_t>(~UART_MCR_UNUSED);

// What FCR keeps of a write: the enable bit, the DMA mode and the trigger
// level.  The two clear bits act once and are not stored.
constexpr uint8_t FCR_STORED_BITS = static_cast<uint8_t>(~(UART_FCR_CLEAR_RX | UART_FCR_CLEAR_TX));

constexpr uint8_t MSR_INPUTS = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD;

// A divisor latch of 0 divides by 65536.
constexpr uint32_t DIVISOR_OF_ZERO = 65536;

// Each input bit of MSR sits four places above its delta bit.
constexpr unsigned MSR_DELTA_SHIFT = 4;

}  // namespace

template <typename T>
T Uart16550::Fifo<T>::pop()
{
    T item = items[head];
    head = (head + 1) % FIFO_DEPTH;
    --count;
    return item;
}

Uart16550::Uart16550(SerialLine& line, TimeSource& time) : line_(line), time_(time)
{
    s_.now_ns = time_.now_ns();
    s_.line_baud = UART_BASE_BAUD / divisor();
    s_.line_lcr = s_.lcr;
    line_.configure(s_.line_baud, s_.line_lcr);
    s_.line_outputs = 0;
    line_.set_modem_outputs(s_.line_outputs);
    s_.modem_inputs = static_cast<uint8_t>(line_.modem_inputs(s_.now_ns) & MSR_INPUTS);
}

uint8_t Uart16550::read(unsigned offset)
{
    catch_up();
    return read_register(offset & 7u);
}

void Uart16550::write(unsigned offset, uint8_t value)
{
    catch_up();
    write_register(offset & 7u, value);
}

uint64_t Uart16550::character_ns() const
{
    return serial_timing::character_ns(s_.lcr, UART_BASE_BAUD, divisor());
}

uint64_t Uart16550::next_change_ns() const { return s_.shifting ? s_.shift_done_ns : NO_CHANGE; }

// --- The register file ------------------------------------------------------

uint8_t Uart16550::read_register(unsigned offset)
{
    const bool dlab = (s_.lcr & UART_LCR_DLAB) != 0;
    switch (offset) {
    case UART_RX:
        return dlab ? s_.dll : read_rbr();
    case UART_IER:
        return dlab ? s_.dlm : s_.ier;
    case UART_IIR:
        return fifo_enabled() ? UART_IIR_NO_INT | UART_IIR_FIFOS : UART_IIR_NO_INT;
    case UART_LCR:
        return s_.lcr;
    case UART_MCR:
        return s_.mcr;
    case UART_LSR:
        return read_lsr();
    case UART_MSR:
        return read_msr();
    default:
        return s_.scr;
    }
}

void Uart16550::write_register(unsigned offset, uint8_t value)
{
    const bool dlab = (s_.lcr & UART_LCR_DLAB) != 0;
    switch (offset) {
    case UART_TX:
        if (dlab)
            s_.dll = value;
        else
            write_thr(value);
        break;
    case UART_IER:
        if (dlab)
            s_.dlm = value;
        else
            s_.ier = value & IER_BITS;
        break;
    case UART_FCR:
        write_fcr(value);
        break;
    case UART_LCR:
        write_lcr(value);
        break;
    case UART_MCR:
        write_mcr(value);
        break;
    case UART_SCR:
        s_.scr = value;
        break;
    default:
        break;  // LSR and MSR: status only; writes are the maker's test access
    }
}

uint8_t Uart16550::read_rbr()
{
    if (!s_.rx.empty()) {
        s_.rbr_last = s_.rx.pop().data;
        // The next character's errors show in LSR once it is the one to read.
        if (!s_.rx.empty())
            s_.lsr_errors |= static_cast<uint8_t>(s_.rx.front().errors & UART_LSR_ERRORS);
    }
    return s_.rbr_last;
}

void Uart16550::write_thr(uint8_t value)
{
    if (!s_.shifting)
        start_character(value, s_.now_ns);
    else if (s_.tx.count < fifo_capacity())
        s_.tx.push(value);
    else if (!fifo_enabled())
        s_.tx.back() = value;  // a full THR takes the new byte; the old one never goes out
    // A full TX FIFO drops the byte.
}

void Uart16550::write_fcr(uint8_t value)
{
    const bool enable = (value & UART_FCR_ENABLE) != 0;
    // Switching between one-byte and FIFO mode empties both sides; the
    // character in the shift register goes on.
    if (enable != fifo_enabled()) {
        s_.rx.clear();
        s_.tx.clear();
    }
    if (!enable) {
        // With the enable bit clear the other bits are not taken.
        s_.fcr = 0;
        return;
    }
    s_.fcr = value & FCR_STORED_BITS;
    if (value & UART_FCR_CLEAR_RX)
        s_.rx.clear();
    if (value & UART_FCR_CLEAR_TX)
        s_.tx.clear();
}

void Uart16550::write_lcr(uint8_t value)
{
    s_.lcr = value;
    tell_line_setting();
}

void Uart16550::write_mcr(uint8_t value)
{
    s_.mcr = value & MCR_BITS;
    tell_modem_outputs();
    // In loop-back the inputs follow MCR; switching loop-back also switches
    // where they come from.
    sample_modem_inputs();
}

uint8_t Uart16550::read_lsr()
{
    const uint8_t value = line_status();
    s_.lsr_errors = 0;
    return value;
}

uint8_t Uart16550::read_msr()
{
    sample_modem_inputs();
    const uint8_t value = s_.modem_inputs | s_.msr_deltas;
    s_.msr_deltas = 0;
    return value;
}

// --- Time -------------------------------------------------------------------

void Uart16550::catch_up()
{
    const uint64_t now = time_.now_ns();
    catch_up_to(now > s_.now_ns ? now : s_.now_ns);
}

// Every character the transmitter finished by now_ns is handled at its own
// time, with what the line delivered before it taken first.
void Uart16550::catch_up_to(uint64_t now_ns)
{
    while (s_.shifting && s_.shift_done_ns <= now_ns) {
        const uint64_t at = s_.shift_done_ns;
        take_from_line(at);
        s_.now_ns = at;
        finish_character(at);
    }
    take_from_line(now_ns);
    s_.now_ns = now_ns;
}

void Uart16550::take_from_line(uint64_t at_ns)
{
    RxChar c;
    if (loop_back()) {
        while (line_.receive(at_ns, false, c)) {
            // The receiver listens to the own transmitter: this one is lost.
        }
        return;
    }
    while (line_.receive(at_ns, s_.rx.count < fifo_capacity(), c))
        receive_character(c);
}

void Uart16550::finish_character(uint64_t at_ns)
{
    s_.shifting = false;
    if (loop_back())
        receive_character(RxChar{s_.shift_byte, 0});
    else
        line_.transmit(at_ns, s_.shift_byte);
    if (!s_.tx.empty())
        start_character(s_.tx.pop(), at_ns);
}

void Uart16550::start_character(uint8_t byte, uint64_t at_ns)
{
    s_.shifting = true;
    s_.shift_byte = byte;
    s_.shift_done_ns = at_ns + character_ns();
}

// --- Receiver and modem status ------------------------------------------------

void Uart16550::receive_character(const RxChar& c)
{
    const uint8_t errors = static_cast<uint8_t>(c.errors & UART_LSR_ERRORS);
    if (s_.rx.count < fifo_capacity()) {
        if (s_.rx.empty())
            s_.lsr_errors |= errors;
        s_.rx.push(RxChar{c.data, errors});
        return;
    }
    s_.lsr_errors |= UART_LSR_OE;
    if (!fifo_enabled()) {
        // The 16450 receive buffer takes the new character over the unread one.
        s_.rx.front() = RxChar{c.data, errors};
        s_.lsr_errors |= errors;
    }
    // A full FIFO keeps what it has; the new character is lost.
}

bool Uart16550::fifo_enabled() const { return (s_.fcr & UART_FCR_ENABLE) != 0; }

unsigned Uart16550::fifo_capacity() const { return fifo_enabled() ? FIFO_DEPTH : 1u; }

uint8_t Uart16550::line_status() const
{
    uint8_t value = s_.lsr_errors;
    if (!s_.rx.empty())
        value |= UART_LSR_DR;
    if (s_.tx.empty()) {
        value |= UART_LSR_THRE;
        if (!s_.shifting)
            value |= UART_LSR_TEMT;
    }
    if (fifo_enabled()) {
        for (unsigned i = 0; i < s_.rx.count; ++i) {
            if (s_.rx.at(i).errors) {
                value |= UART_LSR_FIFOE;
                break;
            }
        }
    }
    return value;
}

void Uart16550::sample_modem_inputs()
{
    uint8_t inputs;
    if (loop_back()) {
        inputs = 0;
        if (s_.mcr & UART_MCR_RTS)
            inputs |= UART_MSR_CTS;
        if (s_.mcr & UART_MCR_DTR)
            inputs |= UART_MSR_DSR;
        if (s_.mcr & UART_MCR_OUT1)
            inputs |= UART_MSR_RI;
        if (s_.mcr & UART_MCR_OUT2)
            inputs |= UART_MSR_DCD;
    } else {
        inputs = static_cast<uint8_t>(line_.modem_inputs(s_.now_ns) & MSR_INPUTS);
    }
    const uint8_t changed = inputs ^ s_.modem_inputs;
    const uint8_t ri_fell = s_.modem_inputs & ~inputs & UART_MSR_RI;
    s_.msr_deltas |= static_cast<uint8_t>(
        ((changed & (UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD)) | ri_fell) >> MSR_DELTA_SHIFT);
    s_.modem_inputs = inputs;
}

// --- What the line is told ----------------------------------------------------

// Only a setting that is in effect with DLAB clear reaches the line, so the
// temporary divisors written while DLAB is on do not reconfigure it.
void Uart16550::tell_line_setting()
{
    if (s_.lcr & UART_LCR_DLAB)
        return;
    const uint32_t baud = UART_BASE_BAUD / divisor();
    if (baud == s_.line_baud && s_.lcr == s_.line_lcr)
        return;
    s_.line_baud = baud;
    s_.line_lcr = s_.lcr;
    line_.configure(baud, s_.lcr);
}

void Uart16550::tell_modem_outputs()
{
    const uint8_t outputs = loop_back() ? 0 : static_cast<uint8_t>(s_.mcr & (UART_MCR_DTR | UART_MCR_RTS));
    if (outputs == s_.line_outputs)
        return;
    s_.line_outputs = outputs;
    line_.set_modem_outputs(outputs);
}

uint32_t Uart16550::divisor() const
{
    const uint32_t latch = static_cast<uint32_t>(s_.dlm) << 8 | s_.dll;
    return latch == 0 ? DIVISOR_OF_ZERO : latch;
}

bool Uart16550::loop_back() const { return (s_.mcr & UART_MCR_LOOP) != 0; }

}  // namespace uart
