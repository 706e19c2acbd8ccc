// The listening socket: one client is taken and listening stops, or, for a
// device that serves one connection after another, it goes on.
#ifndef QV715_DEVICE_LISTENER_H
#define QV715_DEVICE_LISTENER_H

#include <cstdint>
#include <string>

#include "os.h"

namespace device {

class Listener {
public:
    ~Listener();

    // Binds and listens; on failure returns false with the reason.
    bool listen_on(const std::string& host, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }

    // Waits up to `timeout_s` (below 0: without end) for a client.  Returns
    // its socket, or os::NO_SOCKET when none came in time (`timed_out`), a stop signal
    // came, or accept failed.  Unless `keep_listening`, listening ends with
    // the first client.
    os::Socket accept_one(double timeout_s, bool keep_listening, std::string& peer, bool& timed_out);

private:
    os::Socket socket_ = os::NO_SOCKET;
    uint16_t port_ = 0;
};

// Writes "PORT\n" to `path` by way of `path`.tmp and a rename, so a reader
// sees either no file or the whole of it.
bool write_port_file(const std::string& path, uint16_t port);

}  // namespace device

#endif
