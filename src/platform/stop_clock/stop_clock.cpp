#include "platform/stop_clock/stop_clock.h"

#include <atomic>

#include "hw/pc_timer.h"

namespace stop_clock {

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag must be safe in a signal handler");

// What the readings since the stop have had added, as a wrapping count.
uint32_t added = 0;

}  // namespace

void request_stop() { stopped.store(true); }

bool stop_requested() { return stopped.load(); }

int32_t reading(int32_t ticks)
{
    if (!stopped.load())
        return ticks;
    added += pc_timer::TICKS_PER_DAY;
    // The driver takes differences of readings as wrapping 32-bit values.
    return static_cast<int32_t>(static_cast<uint32_t>(ticks) + added);
}

}  // namespace stop_clock
