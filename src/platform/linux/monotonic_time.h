// The hosted build's time base: the monotonic clock, which neither jumps
// with the wall clock nor stops while the process waits.
#ifndef QV715_LINUX_MONOTONIC_TIME_H
#define QV715_LINUX_MONOTONIC_TIME_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace linux_os {

uint64_t monotonic_ns();

// Blocks the calling thread for ns nanoseconds (at least), resuming after
// signals.
void sleep_ns(uint64_t ns);
// Blocks the calling thread until monotonic_ns() reaches the deadline (an
// absolute timer: no drift from the call's own time), resuming after
// signals.
void sleep_until_ns(uint64_t deadline_ns);

class MonotonicTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return monotonic_ns(); }
};

}  // namespace linux_os

#endif
