// Socket addresses as the trace writes them, and the search for an address
// to listen on, for both systems' os files.
#ifndef QV715_DEVICE_SOCKET_ADDRESS_H
#define QV715_DEVICE_SOCKET_ADDRESS_H

#include <cstdint>
#include <string>

#include "os.h"  // Socket

struct addrinfo;
struct sockaddr_storage;

namespace device {
namespace os {

// HOST:PORT, or [HOST]:PORT for IPv6.
std::string address_text(const sockaddr_storage& address);
uint16_t address_port(const sockaddr_storage& address);

// Each system's own part of listen_tcp: a listening socket on one of the
// host's addresses, with the port it got; false with `why` when it could
// not listen there (`why` empty: the address family is not to be had).
bool listen_at(const addrinfo& address, Socket& listener, uint16_t& bound, std::string& why);
// Why getaddrinfo failed, for people.
std::string resolve_error_text(int code);

}  // namespace os
}  // namespace device

#endif
