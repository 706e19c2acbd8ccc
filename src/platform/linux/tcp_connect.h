// A TCP connection to HOST:PORT within a time limit, for the lines that run
// over TCP.
#ifndef QV715_LINUX_TCP_CONNECT_H
#define QV715_LINUX_TCP_CONNECT_H

#include <string>

namespace linux_os {

// The connected, non-blocking socket, or -1 when no address of the host
// takes the connection within `timeout_ms` each; then `fault` says why (of
// the last address tried): the resolver's message, "refused the
// connection", "did not answer within N ms" or the socket's error.
int tcp_connect(const std::string& host, const std::string& port, int timeout_ms, std::string& fault);

// O_NONBLOCK on `fd`; false when it cannot be set.
bool set_nonblocking(int fd);

// One segment per write: a line sends each character as the UART finishes it.
void send_without_delay(int fd);

}  // namespace linux_os

#endif
