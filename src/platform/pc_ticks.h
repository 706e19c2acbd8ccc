// The PC's timer tick count from elapsed time, for the hosted platforms that
// read a clock of their own: the BIOS counts 18.2 ticks a second.
#ifndef QV715_PLATFORM_PC_TICKS_H
#define QV715_PLATFORM_PC_TICKS_H

#include <stdint.h>

namespace pc {

// 182 ticks for every 10 s.
inline int32_t ticks_from_ns(uint64_t elapsed_ns)
{
    return static_cast<int32_t>(elapsed_ns * 182 / 10 / 1000000000u);
}

}  // namespace pc

#endif
