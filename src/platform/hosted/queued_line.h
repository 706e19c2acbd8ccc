// What every hosted line over an OS channel has in common (the TCP and the
// RFC 2217 lines of both OSes, and the Linux tty line): the queue of what
// arrived (platform/arrival_queue: characters wait for room in the UART's
// receiver, and a network line's modem changes and hang-up wait behind the
// characters that came before them), output that the OS could not take at
// once, and the wait on the channel that the hosted bus sleeps in while
// the driver polls (platform/bus_wait).
#ifndef QV715_HOSTED_QUEUED_LINE_H
#define QV715_HOSTED_QUEUED_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/arrival_queue/arrival_queue.h"
#include "platform/hosted/os_channel.h"

namespace hosted {

class QueuedLine : public buswait::WaitingLine {
public:
    ~QueuedLine() override;
    QueuedLine(const QueuedLine&) = delete;
    QueuedLine& operator=(const QueuedLine&) = delete;

    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;
    // Waits on the channel.
    void wait_for_input(uint64_t max_ns) override;
    // A network peer's modem changes travel on the channel with the data.
    bool modem_changes_unannounced() const override { return false; }

    // The far end has gone (hang-up, closed connection, read error, broken
    // protocol) and what it sent before has reached the receiver: nothing
    // more arrives.
    bool gone() const { return arrivals_.hung_up(); }
    // Why, for the exchange log, once gone().
    std::string why_gone() const { return why_gone_.empty() ? "the line closed" : why_gone_; }

protected:
    // `skip_drained_reads`: once a read finds nothing, read again only after
    // a wait has seen input (for a channel whose reads cost a call and whose
    // waits see all input); false: every look reads.
    explicit QueuedLine(std::unique_ptr<OsChannel> channel, bool skip_drained_reads = true);

    // Reads what has arrived, without blocking, into decode(), up to the
    // queue's limit (past it when the arrivals allow overruns at now_ns).
    void pump(uint64_t now_ns);
    // Sends bytes in order after anything still waiting; one call per unit
    // that must stay together.
    void send(const uint8_t* bytes, size_t count);
    void send(const std::string& bytes);
    // Waits for the channel until the deadline at most, then sends what
    // waits and reads what came; false when the deadline came first.
    bool await_channel(uint64_t deadline_ns);
    OsChannel& channel() { return *channel_; }
    // Nothing more is read or sent; what arrived before may still wait.
    bool closed() const { return closed_; }
    arrival::ArrivalQueue& arrivals() { return arrivals_; }
    // For a decoder of plain characters (a tty's).
    std::deque<uart::RxChar>& queue() { return arrivals_.chars(); }

    virtual void decode(const uint8_t* bytes, size_t count) = 0;
    // A read found nothing.
    virtual void nothing_arrived() {}
    // Ends the line from this side (the far end broke its protocol), with the
    // reason why_gone() gives.
    void end_because(const std::string& why);
    void mark_gone();

private:
    void flush();
    // One read of up to `size` bytes into decode(); false when the OS had
    // no more (a short read, nothing, or the end).
    bool read_into_queue(uint8_t* buffer, size_t size);
    // The far end has gone: takes all it sent before, then ends the line.
    void read_to_end();

    std::unique_ptr<OsChannel> channel_;
    bool closed_ = false;
    std::string why_gone_;
    bool receiver_had_room_ = true;
    // The last read found nothing, and no wait since has seen input: further
    // reads can be skipped until one does.  A polling driver asks for input
    // several times per look, and the read calls would be most of its cost.
    bool drained_ = false;
    bool skip_drained_reads_;
    arrival::ArrivalQueue arrivals_;
    std::string pending_out_;
};

}  // namespace hosted

#endif
