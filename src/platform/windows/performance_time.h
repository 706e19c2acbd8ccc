// The Windows build's time base: the performance counter, which neither
// jumps with the wall clock nor stops while the process waits.
#ifndef QV715_WINDOWS_PERFORMANCE_TIME_H
#define QV715_WINDOWS_PERFORMANCE_TIME_H

#include <windows.h>

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace win {

uint64_t performance_ns();

// Blocks until `handle` (null: none) is signalled or max_ns have passed,
// whichever comes first; true when the handle ended it.  Timed to the
// microsecond where the system has high-resolution timers, else to the
// 1 ms period the program sets (pc_services.cpp).
bool wait_on(HANDLE handle, uint64_t max_ns);

// Blocks for ns nanoseconds, never less.
void sleep_ns(uint64_t ns);

class PerformanceTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return performance_ns(); }
};

}  // namespace win

#endif
