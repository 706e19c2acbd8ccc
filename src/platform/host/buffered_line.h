// What the tty line and the TCP line have in common: a non-blocking file
// descriptor, the queue of what arrived (platform/hosted/arrival_queue.h:
// characters wait for room in the UART's receiver, and a network line's
// modem changes and hang-up wait behind the characters that came before
// them), output that the kernel could not take at once, and the
// wait on the descriptor that the hosted bus sleeps in while the driver
// polls (see port_wait.h).
#ifndef QV715_HOST_BUFFERED_LINE_H
#define QV715_HOST_BUFFERED_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/hosted/arrival_queue.h"

namespace host {

class BufferedLine : public buswait::WaitingLine {
public:
    ~BufferedLine() override;
    BufferedLine(const BufferedLine&) = delete;
    BufferedLine& operator=(const BufferedLine&) = delete;

    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;

    // Waits on the descriptor.
    void wait_for_input(uint64_t max_ns) override;

    // The far end has gone (hang-up, closed connection, read error, broken
    // protocol) and what it sent before has reached the receiver: nothing
    // more arrives.
    bool gone() const { return arrivals_.hung_up(); }
    // Why, for the exchange log, once gone().
    std::string why_gone() const { return why_gone_.empty() ? "the line closed" : why_gone_; }

protected:
    explicit BufferedLine(int fd);

    // Reads what has arrived, without blocking, into decode().
    void pump();
    // Sends bytes in order after anything still waiting; one call per unit
    // that must stay together.
    void send(const uint8_t* bytes, size_t count);
    int fd() const { return fd_; }
    // Nothing more is read or sent; what arrived before may still wait.
    bool closed() const { return closed_; }
    hosted::ArrivalQueue& arrivals() { return arrivals_; }
    // For a decoder of plain characters (a tty's).
    std::deque<uart::RxChar>& queue() { return arrivals_.chars(); }

    virtual void decode(const uint8_t* bytes, size_t count) = 0;
    // Whether a read of 0 bytes means the far end has gone (a socket), or
    // only that nothing is waiting (a tty in non-blocking raw mode, where a
    // hang-up shows as POLLHUP or EIO instead).
    virtual bool zero_read_is_end() const = 0;
    virtual void on_gone() {}
    // Ends the line from this side: the far end broke its protocol.
    void mark_gone();
    // The same, with the reason why_gone() gives.
    void end_because(const std::string& why);

private:
    void flush();
    ssize_t write_some(const uint8_t* bytes, size_t count);

    int fd_;
    bool closed_ = false;
    std::string why_gone_;
    bool receiver_had_room_ = true;
    // The last read found nothing, and no wait since has seen input: further
    // reads can be skipped until one does.  A polling driver asks for input
    // several times per look, and the read calls would be most of its cost.
    bool drained_ = false;
    hosted::ArrivalQueue arrivals_;
    std::string pending_out_;
};

}  // namespace host

#endif
