// What the Windows build's network lines have in common (the null-modem TCP
// line and the RFC 2217 line), through winsock: a non-blocking socket with
// its event, a queue of received characters that waits for room in the
// UART's receiver, output that the socket could not take at once, and the
// wait on the socket that the bus sleeps in while the driver polls.  A peer
// that closes the connection leaves a silent line: nothing more arrives and
// nothing more is sent.
#ifndef QV715_WIN_SOCKET_LINE_H
#define QV715_WIN_SOCKET_LINE_H

#include <winsock2.h>

#include <deque>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/hosted/arrival_queue.h"

namespace win {

class SocketLine : public buswait::WaitingLine {
public:
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    // Keeps a lock file open for as long as the line lives.
    void hold_lock(HANDLE lock) { lock_ = lock; }

    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;
    // Waits on the socket's event (WSAEventSelect): input, room for pending
    // output, or the peer closing.
    void wait_for_input(uint64_t max_ns) override;
    // The peer's modem changes come as bytes on the socket.
    bool modem_changes_unannounced() const override { return false; }
    // The peer has gone (or broke its protocol) and what it sent before has
    // reached the receiver.
    bool gone() const { return arrivals_.hung_up(); }
    // Why, for the exchange log, once gone().
    std::string why_gone() const { return why_gone_.empty() ? "the line closed" : why_gone_; }

protected:
    // A connected socket to host:port within timeout_ms, or INVALID_SOCKET.
    static SOCKET connect_socket(const std::string& host, const std::string& port, int timeout_ms);
    // Takes over a connected socket; started() tells whether its event could
    // be set up.
    explicit SocketLine(SOCKET s);
    bool started() const { return event_ != WSA_INVALID_EVENT; }

    // Reads what has arrived, without blocking, into decode().
    void pump();
    // Waits up to max_ns for the socket's event, then sends what waits and
    // reads what came; false when the time ran out first.
    bool await_socket(uint64_t max_ns);
    // Sends bytes in order after anything still waiting; one call per unit
    // that must stay together.
    void send_bytes(const uint8_t* bytes, size_t count);
    void send_bytes(const std::string& bytes);
    // Nothing more is read or sent; what arrived before may still wait.
    bool closed() const { return closed_; }
    // What arrived, in the wire's order (platform/hosted/arrival_queue.h).
    hosted::ArrivalQueue& arrivals() { return arrivals_; }
    // Ends the line from this side: the peer broke its protocol.
    void mark_gone();
    // The same, with the reason why_gone() gives.
    void end_because(const std::string& why);

    virtual void decode(const uint8_t* bytes, size_t count) = 0;

private:
    void flush();

    SOCKET socket_;
    WSAEVENT event_ = WSA_INVALID_EVENT;
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    bool closed_ = false;
    std::string why_gone_;
    // The last read found nothing, and no wait since has seen input: further
    // reads can be skipped until one does (a read is a call into the system).
    bool drained_ = false;
    bool receiver_had_room_ = true;
    hosted::ArrivalQueue arrivals_;
    std::string pending_out_;
};

}  // namespace win

#endif
