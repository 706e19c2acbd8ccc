// A TCP connection to HOST:PORT within a time limit, for the lines that run
// over TCP.
#ifndef QV715_LINUX_TCP_CONNECT_H
#define QV715_LINUX_TCP_CONNECT_H

#include <string>

namespace linux_os {

// The connected, non-blocking socket, or -1 when no address of the host
// takes the connection within `timeout_ms` each.
int tcp_connect(const std::string& host, const std::string& port, int timeout_ms);

// O_NONBLOCK on `fd`; false when it cannot be set.
bool set_nonblocking(int fd);

// One segment per write: a line sends each character as the UART finishes it.
void send_without_delay(int fd);

}  // namespace linux_os

#endif
