#include "platform/host/buffered_line.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/monotonic_time.h"

namespace host {

// A device that talks without pause while nobody reads must not eat the
// process's memory: past this many characters the kernel keeps the rest.
static const size_t RX_QUEUE_LIMIT = 65536;
static const size_t READ_CHUNK = 4096;
static const uint64_t NS_PER_S = 1000000000u;
// A peer that sends without pause what makes no characters (modem changes,
// protocol commands) never leaves a read short: one look at the line reads
// at most this many chunks, so that the driver's time limits still run.
static const unsigned CHUNKS_PER_PUMP = 16;

BufferedLine::BufferedLine(int fd) : fd_(fd) {}

BufferedLine::~BufferedLine()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void BufferedLine::end_because(const std::string& why)
{
    if (!closed_)
        why_gone_ = why;
    mark_gone();
}

void BufferedLine::mark_gone()
{
    if (closed_)
        return;
    closed_ = true;
    pending_out_.clear();
    arrivals_.push_hang_up();
    on_gone();
}

void BufferedLine::pump()
{
    for (unsigned chunks = 0;
         chunks < CHUNKS_PER_PUMP && !drained_ && !closed_ && arrivals_.waiting_chars() < RX_QUEUE_LIMIT;) {
        uint8_t buffer[READ_CHUNK];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            decode(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer)
                return;
            ++chunks;
            continue;
        }
        if ((n == 0 && !zero_read_is_end()) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            drained_ = true;
            return;
        }
        if (n < 0 && errno == EINTR)
            continue;
        mark_gone();  // end of file (hang-up, peer closed) or a hard error
    }
}

ssize_t BufferedLine::write_some(const uint8_t* bytes, size_t count)
{
    for (;;) {
        // A socket peer that went away must not kill the process by SIGPIPE.
        ssize_t n = ::send(fd_, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void BufferedLine::flush()
{
    while (!closed_ && !pending_out_.empty()) {
        const ssize_t n =
            write_some(reinterpret_cast<const uint8_t*>(pending_out_.data()), pending_out_.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                mark_gone();
            return;
        }
        pending_out_.erase(0, static_cast<size_t>(n));
    }
}

void BufferedLine::send(const uint8_t* bytes, size_t count)
{
    if (closed_)
        return;
    flush();
    if (pending_out_.empty()) {
        const ssize_t n = write_some(bytes, count);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                mark_gone();
                return;
            }
        } else {
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }
    pending_out_.append(reinterpret_cast<const char*>(bytes), count);
}

bool BufferedLine::receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out)
{
    receiver_had_room_ = receiver_has_room;
    if (receiver_has_room && arrivals_.waiting_chars() == 0)
        pump();
    return arrivals_.receive(now_ns, receiver_has_room, out);
}

void BufferedLine::wait_for_input(uint64_t max_ns)
{
    if (max_ns == 0) {
        drained_ = false;  // no wait to tell us; look again next time
        return;
    }
    // A character is ready for a receiver that can take it: no reason to wait.
    if (arrivals_.due(receiver_had_room_))
        return;
    // Characters that a full receiver holds back in front of a change are
    // let through at a time of their own.
    const uint64_t let_through = arrivals_.let_through_at_ns();
    if (let_through != hosted::ArrivalQueue::NEVER) {
        const uint64_t now = monotonic_ns();
        if (let_through <= now)
            return;
        max_ns = std::min(max_ns, let_through - now);
    }
    // With nothing to watch (the far end gone, or the queue full while the
    // UART is not reading) the descriptor would wake us at once: just sleep.
    if (closed_ || arrivals_.waiting_chars() >= RX_QUEUE_LIMIT) {
        sleep_ns(max_ns);
        drained_ = false;
        return;
    }
    pollfd p{};
    p.fd = fd_;
    p.events = static_cast<short>(POLLIN | (pending_out_.empty() ? 0 : POLLOUT));
    const timespec ts{static_cast<time_t>(max_ns / NS_PER_S), static_cast<long>(max_ns % NS_PER_S)};
    if (::ppoll(&p, 1, &ts, nullptr) > 0) {
        if (p.revents & POLLOUT)
            flush();
        drained_ = false;
        // What arrived before a hang-up is still delivered.
        pump();
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            mark_gone();
    }
}

}  // namespace host
