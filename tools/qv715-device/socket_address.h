// Socket addresses as the trace writes them, for both systems' os files.
#ifndef QV715_DEVICE_SOCKET_ADDRESS_H
#define QV715_DEVICE_SOCKET_ADDRESS_H

#include <cstdint>
#include <string>

struct sockaddr_storage;

namespace device {
namespace os {

// HOST:PORT, or [HOST]:PORT for IPv6.
std::string address_text(const sockaddr_storage& address);
uint16_t address_port(const sockaddr_storage& address);

}  // namespace os
}  // namespace device

#endif
