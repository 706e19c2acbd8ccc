// What the tty line and the TCP line have in common: a non-blocking file
// descriptor, a queue of received characters that waits for room in the
// UART's receiver, output that the kernel could not take at once, and the
// wait on the descriptor that the hosted bus sleeps in while the driver
// polls (see port_wait.h).
#ifndef QV715_HOST_BUFFERED_LINE_H
#define QV715_HOST_BUFFERED_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/bus_wait/waiting_line.h"

namespace host {

class BufferedLine : public buswait::WaitingLine {
public:
    ~BufferedLine() override;
    BufferedLine(const BufferedLine&) = delete;
    BufferedLine& operator=(const BufferedLine&) = delete;

    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;

    // Waits on the descriptor.
    void wait_for_input(uint64_t max_ns) override;

    // The far end has gone (hang-up, closed connection, read error): nothing
    // more arrives and nothing more is sent.
    bool gone() const { return gone_; }

protected:
    explicit BufferedLine(int fd);

    // Reads what has arrived, without blocking, into decode().
    void pump();
    // Sends bytes in order after anything still waiting; one call per unit
    // that must stay together.
    void send(const uint8_t* bytes, size_t count);
    int fd() const { return fd_; }
    std::deque<uart::RxChar>& queue() { return rx_; }

    virtual void decode(const uint8_t* bytes, size_t count) = 0;
    // Whether a read of 0 bytes means the far end has gone (a socket), or
    // only that nothing is waiting (a tty in non-blocking raw mode, where a
    // hang-up shows as POLLHUP or EIO instead).
    virtual bool zero_read_is_end() const = 0;
    virtual void on_gone() {}
    // Ends the line from this side: the far end broke its protocol.
    void mark_gone();

private:
    void flush();
    ssize_t write_some(const uint8_t* bytes, size_t count);

    int fd_;
    bool gone_ = false;
    bool receiver_had_room_ = true;
    // The last read found nothing, and no wait since has seen input: further
    // reads can be skipped until one does.  A polling driver asks for input
    // several times per look, and the read calls would be most of its cost.
    bool drained_ = false;
    std::deque<uart::RxChar> rx_;
    std::string pending_out_;
};

}  // namespace host

#endif
