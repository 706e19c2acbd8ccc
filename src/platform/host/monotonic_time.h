// The hosted build's time base: the monotonic clock, which neither jumps
// with the wall clock nor stops while the process waits.
#ifndef QV715_HOST_MONOTONIC_TIME_H
#define QV715_HOST_MONOTONIC_TIME_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace host {

uint64_t monotonic_ns();

// Blocks the calling thread for ns nanoseconds (at least), resuming after
// signals.
void sleep_ns(uint64_t ns);

// Waits ns nanoseconds and little more: the driver's pauses, each of which
// may add to the run's time.
void pause_ns(uint64_t ns);

class MonotonicTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return monotonic_ns(); }
};

}  // namespace host

#endif
