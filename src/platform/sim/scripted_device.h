// The far end of the simulated wire: a device that records what reaches it
// and answers the first command frame by a script.  Characters travel at the
// rate the UART is programmed for, and each one reaches the UART at the end
// of its stop bit; one that arrives while the UART still holds the one
// before it overruns it, as on a real wire.
//
// A script reads as one line, e.g.
//   device.answer(Answer().ack_after(ms(2)).cts_after(ms(5)).reply(frame).gap(ms(1)));
#ifndef QV715_SIM_SCRIPTED_DEVICE_H
#define QV715_SIM_SCRIPTED_DEVICE_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "hw/control_bytes.h"
#include "platform/sim/memory_directory.h"
#include "platform/uart16550/serial_line.h"

namespace sim {

constexpr uint64_t ms(uint64_t n) { return n * 1000000; }
constexpr uint64_t us(uint64_t n) { return n * 1000; }
constexpr uint64_t NEVER = UINT64_MAX;

// How the device answers a command frame.  Times are idle times on the wire
// before a character starts; each character then takes its character time.
class Answer {
public:
    Answer& ack(uint8_t byte)
    {
        ack_ = byte;
        return *this;
    }
    Answer& no_ack()
    {
        ack_.reset();
        return *this;
    }
    // From the end of the command frame's last byte to the start of the ack.
    Answer& ack_after(uint64_t ns)
    {
        ack_after_ = ns;
        return *this;
    }
    // From the end of the ack (or of the command frame, with no ack) to CTS.
    Answer& cts_after(uint64_t ns)
    {
        cts_after_ = ns;
        return *this;
    }
    Answer& cts_never()
    {
        cts_after_ = NEVER;
        return *this;
    }
    // CTS up from power-on, before any command.
    Answer& cts_always()
    {
        cts_always_ = true;
        return *this;
    }
    Answer& reply(Bytes frame)
    {
        reply_ = std::move(frame);
        return *this;
    }
    // From CTS to the start of the reply's first byte.
    Answer& reply_after(uint64_t ns)
    {
        reply_after_ = ns;
        return *this;
    }
    // Idle time between every two reply bytes (0: paced at the line rate).
    Answer& gap(uint64_t ns)
    {
        gap_ = ns;
        return *this;
    }
    // Idle time before reply byte `index`, in place of the common gap.
    Answer& gap_before(size_t index, uint64_t ns)
    {
        gap_before_[index] = ns;
        return *this;
    }
    // Reply byte `index` arrives with these line errors (UART_LSR_PE, UART_LSR_FE).
    Answer& error_at(size_t index, uint8_t lsr_errors)
    {
        errors_[index] = lsr_errors;
        return *this;
    }
    // A break in place of reply byte `index`.
    Answer& break_at(size_t index);

private:
    friend class ScriptedDevice;
    std::optional<uint8_t> ack_ = ACKNOWLEDGE;
    uint64_t ack_after_ = ms(1);
    uint64_t cts_after_ = ms(1);
    bool cts_always_ = false;
    Bytes reply_;
    uint64_t reply_after_ = ms(1);
    uint64_t gap_ = 0;
    std::map<size_t, uint64_t> gap_before_;
    std::map<size_t, uint8_t> errors_;
};

// STX, the six header bytes, the data, ETX and two trailer bytes.
Bytes reply_frame(const Bytes& data, const Bytes& header = {'1', '2', '3', '4', '5', '6'},
                  const Bytes& trailer = {0x00, 0x00});

class ScriptedDevice : public uart::SerialLine {
public:
    struct WireByte {
        uint8_t byte;
        uint64_t end_ns;  // when its stop bit ended
        uint32_t baud;
        uint8_t lcr;  // the line setting it was sent with
    };
    struct LineChange {
        uint64_t time_ns;
        bool dtr;
        bool rts;
    };

    // The time source tells when the modem-control lines change.
    explicit ScriptedDevice(uart::TimeSource& time) : time_(time) {}

    void answer(Answer script) { script_ = std::move(script); }
    // A character put on the wire at `start_ns`, outside any script (noise,
    // a byte left from an earlier exchange).
    void send_at(uint64_t start_ns, uart::RxChar c);

    const std::vector<WireByte>& received() const { return received_; }
    Bytes received_bytes() const;
    const std::vector<LineChange>& line_changes() const { return line_changes_; }
    bool answered() const { return frame_end_ns_ != NEVER; }
    // When the command frame's last byte arrived; NEVER before that.
    uint64_t frame_end_ns() const { return frame_end_ns_; }
    // The time at which reply byte `index` reaches the UART.
    uint64_t reply_arrival_ns(size_t index) const { return reply_arrivals_.at(index); }
    uint64_t character_ns() const;
    // The first time after now_ns at which what the UART sees of the device
    // changes (a character arrives, CTS rises); NEVER when nothing is due.
    uint64_t next_change_ns(uint64_t now_ns) const;

    // uart::SerialLine
    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    bool frame_complete() const;
    void schedule_answer(uint64_t frame_end_ns);
    uint64_t put_on_wire(uint64_t start_ns, uart::RxChar c);

    uart::TimeSource& time_;
    Answer script_;
    uint32_t baud_ = 0;
    uint8_t lcr_ = 0;
    std::optional<LineChange> lines_;
    std::vector<WireByte> received_;
    std::vector<LineChange> line_changes_;
    std::deque<std::pair<uint64_t, uart::RxChar>> on_wire_;  // arrival, character
    uint64_t wire_free_ns_ = 0;
    uint64_t frame_end_ns_ = NEVER;
    uint64_t cts_from_ns_ = NEVER;
    std::vector<uint64_t> reply_arrivals_;
};

}  // namespace sim

#endif
