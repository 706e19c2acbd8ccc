/*
 * Plays the device's side of a serial exchange in virtual time. transmit() stores bytes from the
 * UART until they form a command frame, then schedule_answer() works out the whole answer at once
 * and queues its characters with their arrival times. receive() hands them over as time reaches
 * them, and modem_inputs() derives CTS from the script and the time fixed then. The script must
 * therefore be in place before the frame's last byte.
 */
#include "platform/sim/scripted_device.h"

#include "hw/control_bytes.h"
#include "hw/serial_timing.h"
#include "hw/uart_regs.h"

namespace sim {

// Until the UART sets the line up, the device assumes its own 9600 8N1.
static const uint32_t DEVICE_BAUD = 9600;
static const uint8_t DEVICE_LCR = 0x03;

Answer& Answer::break_at(size_t index)
{
    errors_[index] = UART_LSR_BI | UART_LSR_FE;
    return *this;
}

Bytes reply_frame(const Bytes& data, const Bytes& header, const Bytes& trailer)
{
    Bytes frame{STX};
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(ETX);
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    return frame;
}

uint64_t ScriptedDevice::character_ns() const
{
    const uint32_t baud = baud_ ? baud_ : DEVICE_BAUD;
    const uint8_t lcr = baud_ ? lcr_ : DEVICE_LCR;
    // The device keeps the rate it was told, as a device with a crystal of
    // its own does; at the rates of the usual divisors that is the UART's.
    return serial_timing::character_ns(lcr, baud, 1);
}

Bytes ScriptedDevice::received_bytes() const
{
    Bytes out;
    for (const WireByte& w : received_)
        out.push_back(w.byte);
    return out;
}

void ScriptedDevice::configure(uint32_t baud, uint8_t lcr)
{
    baud_ = baud;
    lcr_ = lcr;
}

void ScriptedDevice::set_modem_outputs(uint8_t mcr)
{
    const LineChange now{time_.now_ns(), (mcr & UART_MCR_DTR) != 0, (mcr & UART_MCR_RTS) != 0};
    if (lines_ && lines_->dtr == now.dtr && lines_->rts == now.rts)
        return;
    lines_ = now;
    line_changes_.push_back(now);
}

// The command frame is complete when its last two bytes are the checksum of
// everything from its STX through the ETX before them; an ETX inside the
// text does not end it.
bool ScriptedDevice::frame_complete() const
{
    size_t stx = 0;
    while (stx < received_.size() && received_[stx].byte != STX)
        ++stx;
    // Four bytes are the least a frame can have: STX, ETX and two checksum bytes. With no STX
    // received, stx equals the size and this test rejects that case too.
    if (received_.size() < stx + 4)
        return false;
    const size_t etx = received_.size() - 3;
    if (received_[etx].byte != ETX)
        return false;
    uint32_t sum = 0;
    for (size_t k = stx; k <= etx; ++k)
        sum += received_[k].byte;
    const uint32_t sent = (static_cast<uint32_t>(received_[etx + 1].byte) << 8) | received_[etx + 2].byte;
    // STX, 'A' and ETX add up to 0x02 + 0x41 + 0x03 = 0x46, so that frame ends in 0x00 0x46, high
    // byte first. The mask keeps the low 16 bits of larger sums.
    return (sum & 0xFFFF) == sent;
}

void ScriptedDevice::transmit(uint64_t now_ns, uint8_t byte)
{
    received_.push_back({byte, now_ns, baud_, lcr_});
    if (!answered() && frame_complete()) {
        frame_end_ns_ = now_ns;
        schedule_answer(now_ns);
    }
}

uint64_t ScriptedDevice::put_on_wire(uint64_t start_ns, uart::RxChar c)
{
    // A character cannot start before the previous one has left the wire: asked for at 3 ms with
    // the wire busy until 5 ms, it starts at 5 ms. Arrival times thus stay in queue order, which
    // lets receive() look at the front alone.
    const uint64_t start = start_ns > wire_free_ns_ ? start_ns : wire_free_ns_;
    const uint64_t arrival = start + character_ns();
    wire_free_ns_ = arrival;
    on_wire_.emplace_back(arrival, c);
    return arrival;
}

void ScriptedDevice::send_at(uint64_t start_ns, uart::RxChar c) { put_on_wire(start_ns, c); }

void ScriptedDevice::schedule_answer(uint64_t frame_end)
{
    const Answer& s = script_;
    uint64_t after_ack = frame_end;
    if (s.ack_)
        after_ack = put_on_wire(frame_end + s.ack_after_, uart::RxChar{*s.ack_, 0});
    if (!s.cts_always_)
        cts_from_ns_ = s.cts_after_ == NEVER ? NEVER : after_ack + s.cts_after_;

    // With cts_never() or cts_always(), cts_from_ns_ is NEVER and the reply is timed from the end
    // of the ack, or of the frame when no ack is sent. Adding a delay to NEVER would wrap round to
    // a time near zero.
    uint64_t next = (cts_from_ns_ == NEVER ? after_ack : cts_from_ns_) + s.reply_after_;
    for (size_t k = 0; k < s.reply_.size(); ++k) {
        if (k > 0) {
            auto chosen = s.gap_before_.find(k);
            next += chosen != s.gap_before_.end() ? chosen->second : s.gap_;
        }
        uart::RxChar c{s.reply_[k], 0};
        auto error = s.errors_.find(k);
        if (error != s.errors_.end()) {
            c.errors = error->second;
            if (error->second & UART_LSR_BI)
                c.data = 0x00;
        }
        next = put_on_wire(next, c);
        reply_arrivals_.push_back(next);
    }
}

// Ignores whether the receiver has room: a character that is due is handed over regardless, one
// per call.
bool ScriptedDevice::receive(uint64_t now_ns, bool, uart::RxChar& out)
{
    if (on_wire_.empty() || on_wire_.front().first > now_ns)
        return false;
    out = on_wire_.front().second;
    on_wire_.pop_front();
    return true;
}

uint64_t ScriptedDevice::next_change_ns(uint64_t now_ns) const
{
    uint64_t next = NEVER;
    if (!on_wire_.empty())
        next = on_wire_.front().first;
    if (!script_.cts_always_ && cts_from_ns_ > now_ns && cts_from_ns_ < next)
        next = cts_from_ns_;
    return next;
}

uint8_t ScriptedDevice::modem_inputs(uint64_t now_ns)
{
    const bool cts = script_.cts_always_ || now_ns >= cts_from_ns_;
    return cts ? UART_MSR_CTS : 0;
}

}  // namespace sim
