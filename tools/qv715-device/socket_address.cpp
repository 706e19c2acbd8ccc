/*
 * Turns socket addresses into trace text, and tries the addresses a host name resolves to, in
 * order, until listen_at can listen on one. The text takes its port from address_port, which gives
 * it in host byte order. Both functions read any family but AF_INET as IPv6, so an address must be
 * one of the two.
 */
#include "socket_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace device {
namespace os {

std::string address_text(const sockaddr_storage& address)
{
    // Sized for the longest IPv6 text, which leaves room for IPv4; "?" shows if inet_ntop writes
    // nothing.
    char host[INET6_ADDRSTRLEN] = "?";
    std::string port = std::to_string(address_port(address));
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, host, sizeof host);
        return std::string(host) + ":" + port;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + port;
}

uint16_t address_port(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port)
                                        : ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

bool listen_tcp(const std::string& host, uint16_t port, Socket& listener, uint16_t& bound, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + host + ": " + resolve_error_text(rc);
        return false;
    }
    // Stands only if no address gives a reason; otherwise the last reason replaces it. It is set
    // on success too, so `error` counts only when the result is false.
    error = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        std::string why;
        if (listen_at(*a, listener, bound, why)) {
            freeaddrinfo(found);
            return true;
        }
        if (!why.empty())
            error = "cannot listen on " + host + ":" + service + ": " + why;
    }
    freeaddrinfo(found);
    return false;
}

}  // namespace os
}  // namespace device
