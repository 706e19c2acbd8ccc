// What a hosted line needs of the operating system for one connection (a
// socket, a serial device): read some, write some, and wait until a
// deadline or readiness, on the OS's monotonic clock.  Each OS shell
// implements it once (platform/linux: a descriptor with ppoll; platform/
// windows: a winsock socket with its event); the lines in this folder, the
// queue that keeps the wire's order and everything above are written once
// over it.  No call blocks except wait_until() and sleep_until().

#ifndef QV715_HOSTED_OS_CHANNEL_H
#define QV715_HOSTED_OS_CHANNEL_H

#include <cstddef>
#include <cstdint>

#include "platform/hosted/os_clock.h"

namespace hosted {

class OsChannel {
public:
    enum class Io {
        Done,     // `count` bytes were read or written (never 0)
        Nothing,  // nothing to read, or no room to write, just now
        Ended     // the far end has gone or the channel failed: for good
    };
    // What a wait saw; all false: the deadline came first.
    struct Ready {
        bool input = false;   // something to read (or its end)
        bool output = false;  // room to write again
        bool ended = false;   // the far end has hung up or the channel failed
    };

    virtual ~OsChannel() = default;

    // Reads what has arrived, up to `size` bytes, without blocking.
    virtual Io read_some(uint8_t* buffer, size_t size, size_t& count) = 0;
    // Writes what the OS takes at once, without blocking.
    virtual Io write_some(const uint8_t* bytes, size_t size, size_t& count) = 0;
    // Blocks until input, its end, room to write (only when `want_output`)
    // or the deadline on now_ns(), whichever comes first.
    virtual Ready wait_until(uint64_t deadline_ns, bool want_output) = 0;

    // The OS's monotonic clock (the one the UART model runs on), and a
    // plain sleep on it: the same for every channel of the OS.  A channel
    // with a clock of its own (a test's, on virtual time) gives both.
    virtual uint64_t now_ns() { return os_now_ns(); }
    virtual void sleep_until(uint64_t deadline_ns)
    {
        const uint64_t now = os_now_ns();
        if (deadline_ns > now)
            os_sleep_ns(deadline_ns - now);
    }
};

}  // namespace hosted

#endif
