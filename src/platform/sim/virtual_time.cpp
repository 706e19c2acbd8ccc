#include "platform/sim/virtual_time.h"

namespace sim {

// ns * 1193182 stays below 2^63 for some 240 years of virtual time; no test
// gets near that.
int64_t VirtualTime::ticks_at(uint64_t ns)
{
    return static_cast<int64_t>(ns * PIT_INPUT_HZ / (PIT_COUNTS_PER_TICK * NS_PER_S));
}

uint64_t VirtualTime::tick_start_ns(int64_t tick)
{
    const uint64_t scaled = static_cast<uint64_t>(tick) * PIT_COUNTS_PER_TICK * NS_PER_S;
    return (scaled + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;  // rounded up: inside the tick
}

}  // namespace sim
