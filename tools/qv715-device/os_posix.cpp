// The simulator on Linux and other POSIX systems.
//
// SIGINT and SIGTERM are blocked except inside ppoll(), so a signal that
// comes just before a wait still ends it at once; between waits,
// `stop_requested` also looks at the signals pending, so a device busy with
// a stream of frames notices one as soon as it looks.
#include "os.h"
#include "socket_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

namespace device {
namespace os {

namespace {

// Clients that may wait while one is served: as many as the system lets
// wait (it cuts a larger number down to its own limit, net.core.somaxconn
// on Linux), so that a burst of runs is never turned away at connect.
const int BACKLOG = std::numeric_limits<int>::max();

volatile sig_atomic_t stop_flag = 0;
sigset_t wait_mask;

void on_stop(int) { stop_flag = 1; }

}  // namespace

bool start(std::string&)
{
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
#ifdef __linux__
    // Reply bytes are timed to the microsecond; the default timer slack of
    // 50 us would stretch every gap.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    return true;
}

bool stop_requested()
{
    if (stop_flag)
        return true;
    sigset_t pending;
    if (sigpending(&pending) == 0 &&
        (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1))
        stop_flag = 1;
    return stop_flag != 0;
}

// A stop signal that came before the wait is pending, and ppoll delivers it
// as it unblocks the stops, unless the socket is ready at once: then ppoll
// puts the mask back first and the signal stays pending.  So the pending
// signals are looked at only after a wait that found the socket ready, not
// after each timed one (a reply byte's wait is about a millisecond).
Wait wait_for(Socket socket, bool writing, const Clock::time_point* deadline)
{
    pollfd waiting{static_cast<int>(socket), static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    for (;;) {
        if (stop_flag)
            return Wait::Stopped;
        timespec limit{};
        if (deadline) {
            auto left = *deadline - Clock::now();
            auto ns = left < Clock::duration::zero()
                ? 0
                : std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            limit = timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        }
        int ready = ppoll(&waiting, 1, deadline ? &limit : nullptr, &wait_mask);
        if (ready > 0)
            return stop_requested() ? Wait::Stopped : Wait::Ready;
        if (ready == 0)
            return stop_flag ? Wait::Stopped : Wait::TimedOut;
        if (errno != EINTR)
            return Wait::Failed;
    }
}

bool listen_at(const addrinfo& a, Socket& listener, uint16_t& bound, std::string& why)
{
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0)
        return false;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, a.ai_addr, a.ai_addrlen) != 0 || listen(fd, BACKLOG) != 0) {
        why = std::strerror(errno);
        close(fd);
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = address_port(address);
    listener = fd;
    return true;
}

std::string resolve_error_text(int code) { return gai_strerror(code); }

Socket accept_client(Socket listener, std::string& peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int client = accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&address), &length,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return NO_SOCKET;
    // Every byte is a character on the line: it must leave at once.
    int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    peer = address_text(address);
    return client;
}

void close_socket(Socket socket) { close(static_cast<int>(socket)); }

long receive_some(Socket socket, uint8_t* buffer, size_t size)
{
    ssize_t count = recv(static_cast<int>(socket), buffer, size, 0);
    if (count >= 0)
        return static_cast<long>(count);
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : BROKEN;
}

long send_some(Socket socket, const char* data, size_t size)
{
    ssize_t count = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (count >= 0)
        return static_cast<long>(count);
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : BROKEN;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool read_regular_file(const std::string& path, size_t limit, std::string& contents, std::string& reason)
{
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ok = false;
    }
    contents.clear();
    char buffer[65536];
    while (ok) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            reason = std::strerror(errno);
            ok = false;
        } else if (count == 0) {
            break;
        } else if (contents.size() + static_cast<size_t>(count) > limit) {
            reason = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            contents.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    return ok;
}

}  // namespace os
}  // namespace device
