#include "listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "stop_signal.h"

namespace device {

namespace {

// Clients that may wait while one is served.
const int BACKLOG = 16;

std::string address_text(const sockaddr_storage& address)
{
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

Listener::~Listener()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Listener::listen_on(const std::string& host, uint16_t port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    error = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, BACKLOG) == 0) {
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
            port_ = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                               : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
            fd_ = fd;
            freeaddrinfo(found);
            return true;
        }
        error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return false;
}

int Listener::accept_one(double timeout_s, bool keep_listening, std::string& peer, bool& timed_out)
{
    timed_out = false;
    pollfd waiting{fd_, POLLIN, 0};
    double whole = std::floor(timeout_s);
    timespec limit{static_cast<time_t>(whole), static_cast<long>((timeout_s - whole) * 1e9)};
    int ready;
    do {
        if (stop_requested())
            return -1;
        ready = ppoll(&waiting, 1, timeout_s < 0 ? nullptr : &limit, stop_wait_mask());
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        timed_out = true;
        return -1;
    }
    if (ready < 0)
        return -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int client = accept4(fd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (client < 0)
        return -1;
    // Every byte is a character on the line: it must leave at once.
    int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    peer = address_text(address);
    if (!keep_listening) {
        close(fd_);
        fd_ = -1;
    }
    return client;
}

bool write_port_file(const std::string& path, uint16_t port)
{
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return false;
    bool ok = std::fprintf(file, "%u\n", static_cast<unsigned>(port)) > 0;
    ok = std::fclose(file) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace device
