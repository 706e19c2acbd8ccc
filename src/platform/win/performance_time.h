// The Windows build's time base: the performance counter, which neither
// jumps with the wall clock nor stops while the process waits.
#ifndef QV715_WIN_PERFORMANCE_TIME_H
#define QV715_WIN_PERFORMANCE_TIME_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace win {

uint64_t performance_ns();

// Blocks for about ns nanoseconds, at the millisecond grain of the system
// timer (set to 1 ms while the program runs; see timer_resolution.cpp).
void sleep_ns(uint64_t ns);

class PerformanceTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return performance_ns(); }
};

}  // namespace win

#endif
