/*
 * Resolves a host and port, then tries the addresses one after another until one connects. Each
 * attempt uses a non-blocking socket and waits in poll, which is what bounds its time. The caller
 * owns the returned socket; failed attempts close theirs.
 */
#include "platform/linux/tcp_connect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linux_os {

namespace {

std::string socket_fault(int error)
{
    if (error == ECONNREFUSED)
        return "refused the connection";
    return std::string("could not be reached: ") + std::strerror(error);
}

// One connection attempt, bounded in time; the socket, or -1 with `fault`
// saying why.
int connect_within(const addrinfo& a, int timeout_ms, std::string& fault)
{
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (fd < 0) {
        fault = socket_fault(errno);
        return -1;
    }
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
        return fd;
    int error = errno;
    // The connection is still being made. poll reports the socket writable on success and failure
    // alike, so SO_ERROR, read into error, decides: 0 means connected.
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        socklen_t length = sizeof error;
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready == 0) {
            fault = "did not answer within " + std::to_string(timeout_ms) + " ms";
            ::close(fd);
            return -1;
        }
        if (ready < 0)
            error = errno;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            return fd;
    }
    fault = socket_fault(error);
    ::close(fd);
    return -1;
}

}  // namespace

int tcp_connect(const std::string& host, const std::string& port, int timeout_ms, std::string& fault)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        fault = std::string("could not be found: ") +
            (resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved));
        return -1;
    }
    int fd = -1;
    // The time limit applies per address: two silent addresses at 3000 ms take about 6 s. After a
    // success, fault may still hold the message of an earlier address.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
        fd = connect_within(*a, timeout_ms, fault);
    ::freeaddrinfo(found);
    return fd;
}

bool set_nonblocking(int fd)
{
    // The flags are read first so that the descriptor's other status flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void send_without_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace linux_os
