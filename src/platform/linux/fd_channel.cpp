/*
 * Moves bytes over a non-blocking descriptor and sleeps until it is ready. Reads and writes retry
 * after a signal and otherwise return at once, with Nothing when the descriptor would block;
 * wait_until is the one place that sleeps. That wait can also cover a wake descriptor, which it
 * drains and reports as input.
 */
#include "platform/linux/fd_channel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/monotonic_time.h"
#include "platform/linux/tcp_connect.h"

namespace linux_os {

static const uint64_t NS_PER_S = 1000000000u;

FdChannel::~FdChannel()
{
    if (fd_ >= 0)
        ::close(fd_);
}

hosted::OsChannel::Io FdChannel::read_some(uint8_t* buffer, size_t size, size_t& count)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return Io::Done;
        }
        if ((n == 0 && !zero_read_is_end_) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return Io::Nothing;
        if (n < 0 && errno == EINTR)
            continue;
        return Io::Ended;  // end of file (hang-up, peer closed) or a hard error
    }
}

hosted::OsChannel::Io FdChannel::write_some(const uint8_t* bytes, size_t size, size_t& count)
{
    for (;;) {
        // A socket peer that went away must not kill the process by SIGPIPE.
        ssize_t n = ::send(fd_, bytes, size, MSG_NOSIGNAL);
        // A tty is no socket: send fails with ENOTSOCK, and write's result and errno feed the
        // checks below.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n >= 0) {
            count = static_cast<size_t>(n);
            return n > 0 ? Io::Done : Io::Nothing;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? Io::Nothing : Io::Ended;
    }
}

hosted::OsChannel::Ready FdChannel::wait_until(uint64_t deadline_ns, bool want_output)
{
    Ready ready;
    const uint64_t now = monotonic_ns();
    // The subtraction is unsigned: a deadline already past must give 0, a mere look, instead of
    // wrapping to a huge wait.
    const uint64_t wait_ns = deadline_ns > now ? deadline_ns - now : 0;
    pollfd p[2] = {};
    p[0].fd = fd_;
    p[0].events = static_cast<short>(POLLIN | (want_output ? POLLOUT : 0));
    p[1].fd = wake_fd_;
    p[1].events = POLLIN;
    // 1500000000 ns becomes 1 s and 500000000 ns.
    const timespec ts{static_cast<time_t>(wait_ns / NS_PER_S), static_cast<long>(wait_ns % NS_PER_S)};
    if (::ppoll(p, wake_fd_ >= 0 ? 2 : 1, &ts, nullptr) > 0) {
        ready.input = (p[0].revents & POLLIN) != 0;
        ready.output = (p[0].revents & POLLOUT) != 0;
        ready.ended = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (wake_fd_ >= 0 && (p[1].revents & POLLIN)) {
            uint64_t count = 0;
            // Reading resets the eventfd's count; left unread, it would end every later wait at
            // once.
            while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
            ready.input = true;  // the caller looks again
        }
    }
    return ready;
}

std::unique_ptr<FdChannel> socket_channel(int fd)
{
    std::unique_ptr<FdChannel> channel(new FdChannel(fd, true));
    // The channel already owns fd, so its destructor closes it on this return.
    if (!set_nonblocking(fd))
        return nullptr;
    send_without_delay(fd);
    return channel;
}

}  // namespace linux_os
