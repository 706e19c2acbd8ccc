/*
 * Converts between nanoseconds and signed tick counts through pc_timer, without reading or moving
 * the clock.
 */
#include "platform/sim/virtual_time.h"

#include "hw/pc_timer.h"

namespace sim {

int64_t VirtualTime::ticks_at(uint64_t ns) { return static_cast<int64_t>(pc_timer::ticks_at(ns)); }

uint64_t VirtualTime::tick_start_ns(int64_t tick)
{
    return pc_timer::tick_start_ns(static_cast<uint64_t>(tick));
}

}  // namespace sim
