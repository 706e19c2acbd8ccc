#include "platform/hosted/queued_line.h"

#include <algorithm>

namespace hosted {

// A device that talks without pause while nobody reads must not eat the
// process's memory: past this many characters the OS keeps the rest, save
// while the driver watches the modem status with the receiver full (then
// the line reads on to find a change or an end behind them, and what does
// not fit is lost as an overrun, as on a wire) and once the far end has gone
// (what it sent before is all in the OS already, and is all delivered).
static const size_t RX_QUEUE_LIMIT = 65536;
static const size_t READ_CHUNK = 4096;
// A peer that sends without pause what makes no characters (modem changes,
// protocol commands) never leaves a read short: one look at the line reads
// at most this many chunks, so that the driver's time limits still run.
static const unsigned CHUNKS_PER_PUMP = 16;

QueuedLine::QueuedLine(std::unique_ptr<OsChannel> channel, bool skip_drained_reads)
    : channel_(std::move(channel)), skip_drained_reads_(skip_drained_reads)
{
    arrivals_.set_capacity(RX_QUEUE_LIMIT);
}

// The channel closes before the rest of the line goes.
QueuedLine::~QueuedLine() { channel_.reset(); }

void QueuedLine::end_because(const std::string& why)
{
    if (!closed_)
        why_gone_ = why;
    mark_gone();
}

void QueuedLine::mark_gone()
{
    if (closed_)
        return;
    closed_ = true;
    pending_out_.clear();
    arrivals_.push_hang_up();
}

void QueuedLine::pump(uint64_t now_ns)
{
    // Up to the limit, never past it by a read: a read gives at most as
    // many characters as bytes.  Past it only when overruns are allowed.
    const bool overrun_allowed = arrivals_.waiting_chars() >= RX_QUEUE_LIMIT &&
        arrivals_.overrun_allowed_at_ns() <= now_ns;
    for (unsigned chunks = 0; chunks < CHUNKS_PER_PUMP && !drained_ && !closed_;) {
        const size_t room = RX_QUEUE_LIMIT - std::min(RX_QUEUE_LIMIT, arrivals_.waiting_chars());
        if (room == 0 && !overrun_allowed)
            return;  // the OS keeps the rest
        uint8_t buffer[READ_CHUNK];
        const size_t size = overrun_allowed ? sizeof buffer : std::min(room, sizeof buffer);
        if (!read_into_queue(buffer, size))
            return;
        ++chunks;
    }
}

bool QueuedLine::read_into_queue(uint8_t* buffer, size_t size)
{
    size_t n = 0;
    switch (channel_->read_some(buffer, size, n)) {
    case OsChannel::Io::Done:
        decode(buffer, n);
        arrivals_.drop_beyond_capacity();
        if (n == size)
            return true;
        // A short read took all there was: the next read waits for a wait
        // to see more, rather than finding nothing.
        drained_ = skip_drained_reads_;
        return false;
    case OsChannel::Io::Nothing:
        drained_ = skip_drained_reads_;
        nothing_arrived();
        return false;
    case OsChannel::Io::Ended:
        mark_gone();  // end of file (hang-up, peer closed) or a hard error
        return false;
    }
    return false;
}

void QueuedLine::read_to_end()
{
    // What the far end sent before it went is all in the OS by now, so it
    // can all be taken and delivered, whatever the limit.
    arrivals_.set_capacity(SIZE_MAX);
    drained_ = false;
    uint8_t buffer[READ_CHUNK];
    while (!closed_ && read_into_queue(buffer, sizeof buffer)) {
    }
    mark_gone();
}

void QueuedLine::flush()
{
    while (!closed_ && !pending_out_.empty()) {
        size_t n = 0;
        const OsChannel::Io io = channel_->write_some(reinterpret_cast<const uint8_t*>(pending_out_.data()),
                                                      pending_out_.size(), n);
        if (io == OsChannel::Io::Ended)
            mark_gone();
        if (io != OsChannel::Io::Done)
            return;
        pending_out_.erase(0, n);
    }
}

void QueuedLine::send(const uint8_t* bytes, size_t count)
{
    if (closed_ || count == 0)
        return;
    pending_out_.append(reinterpret_cast<const char*>(bytes), count);
    flush();
}

void QueuedLine::send(const std::string& bytes)
{
    send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool QueuedLine::receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out)
{
    receiver_had_room_ = receiver_has_room;
    if (receiver_has_room && arrivals_.waiting_chars() == 0)
        pump(now_ns);
    return arrivals_.receive(now_ns, receiver_has_room, out);
}

bool QueuedLine::await_channel(uint64_t deadline_ns)
{
    const OsChannel::Ready ready = channel_->wait_until(deadline_ns, !pending_out_.empty());
    if (!ready.input && !ready.output && !ready.ended)
        return false;
    if (ready.output)
        flush();
    drained_ = false;
    // What arrived before a hang-up is still delivered.
    if (ready.ended)
        read_to_end();
    else
        pump(channel_->now_ns());
    return true;
}

void QueuedLine::wait_for_input(uint64_t max_ns)
{
    if (max_ns == 0) {
        drained_ = false;  // no wait to tell us; look again next time
        return;
    }
    // A character is ready for a receiver that can take it: no reason to wait.
    if (arrivals_.due(receiver_had_room_))
        return;
    const uint64_t now = channel_->now_ns();
    uint64_t deadline = now + max_ns;
    // Characters that a full receiver holds back in front of a change are
    // let through at a time of their own.
    const uint64_t let_through = arrivals_.let_through_at_ns();
    if (let_through != arrival::ArrivalQueue::NEVER) {
        if (let_through <= now)
            return;
        deadline = std::min(deadline, let_through);
    }
    // With nothing to watch (the far end gone, or the queue full while the
    // UART is not reading) the channel would wake us at once: just sleep,
    // at a full queue until the line may read past it.
    const uint64_t overrun_at = arrivals_.overrun_allowed_at_ns();
    if (closed_ || (arrivals_.waiting_chars() >= RX_QUEUE_LIMIT && overrun_at > now)) {
        channel_->sleep_until(closed_ ? deadline : std::min(deadline, overrun_at));
        drained_ = false;
        return;
    }
    await_channel(deadline);
}

}  // namespace hosted
