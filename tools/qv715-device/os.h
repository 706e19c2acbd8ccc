// What the simulator asks of the operating system, and nothing more:
// sockets, the wait for one, the stop request, files.  One implementation
// for POSIX systems (os_posix.cpp) and one for Windows (os_windows.cpp);
// everything else in the simulator is the same source on both.
//
// A stop is SIGINT or SIGTERM on POSIX systems, a console Ctrl-C,
// Ctrl-Break or close on Windows.  It ends every wait at once, and
// `stop_requested` sees it between waits too, however busy the device is.
#ifndef QV715_DEVICE_OS_H
#define QV715_DEVICE_OS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "trace_log.h"  // Clock

namespace device {
namespace os {

using Socket = std::intptr_t;
const Socket NO_SOCKET = -1;

// Once, before anything else: sockets, the stop request, timer precision.
bool start(std::string& error);

bool stop_requested();

enum class Wait {
    Ready,
    TimedOut,
    Stopped,
    Failed
};
// Waits until `socket` can be read (`writing`: written), `deadline` has
// passed (null: no limit) or a stop is requested.
Wait wait_for(Socket socket, bool writing, const Clock::time_point* deadline);

// Listens on HOST:PORT (port 0: a free one, returned in `bound`).
bool listen_tcp(const std::string& host, uint16_t port, Socket& listener, uint16_t& bound,
                std::string& error);
// Takes a waiting client as a non-blocking socket that sends small writes at
// once; NO_SOCKET when accept failed.  `peer`: HOST:PORT, [HOST]:PORT for IPv6.
Socket accept_client(Socket listener, std::string& peer);
void close_socket(Socket socket);

const long WOULD_BLOCK = -1;
const long BROKEN = -2;
// Bytes read, 0 once the peer has closed, WOULD_BLOCK or BROKEN.
long receive_some(Socket socket, uint8_t* buffer, size_t size);
// Bytes sent, WOULD_BLOCK or BROKEN.
long send_some(Socket socket, const char* data, size_t size);

// Renames `from` over `to`, replacing it.
bool replace_file(const std::string& from, const std::string& to);

// Reads `path` whole if it is a regular file of at most `limit` bytes;
// otherwise false with the reason.  Never blocks on a FIFO or a device.
bool read_regular_file(const std::string& path, size_t limit, std::string& contents, std::string& reason);

}  // namespace os
}  // namespace device

#endif
