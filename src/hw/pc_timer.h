// The PC's timer tick: channel 0 of the programmable interval timer counts
// its 1193182 Hz input down from the full count of 65536, and each time it
// runs out IRQ 0 moves the BIOS tick count on by one: 1193182 / 65536 =
// 18.2065 ticks a second.  The driver turns ticks into seconds by dividing
// by 18.2, as it always has; every platform counts the true rate, so that a
// limit of "10 s" (182 ticks) lasts 9.996 s everywhere, as on a PC.
//
// Freestanding: constants and constexpr arithmetic only.  The nanosecond
// functions use 64-bit division, which the DOS build cannot link; it uses
// the constants alone.
#ifndef QV715_HW_PC_TIMER_H
#define QV715_HW_PC_TIMER_H

#include <stdint.h>

namespace pc_timer {

const uint32_t INPUT_HZ = 1193182;

// The BIOS programs channel 0 with the full count.
const uint32_t COUNTS_PER_TICK = 65536;
const int COUNTS_PER_TICK_SHIFT = 16;
static_assert(COUNTS_PER_TICK == 1u << COUNTS_PER_TICK_SHIFT, "a tick is a power of two of input clocks");

// Input clocks in a millisecond, rounded down as the millisecond wait counts them.
const uint32_t CLOCKS_PER_MS = INPUT_HZ / 1000;

// The count at which the BIOS starts a new day (a little under the
// 1573042.9 ticks of 24 hours; the BIOS's own figure).
const uint32_t TICKS_PER_DAY = 0x1800B0;

const uint64_t NS_PER_S = 1000000000u;

// The whole ticks that have passed `ns` after a tick boundary: the floor of
// ns x 1193182 / (65536 x 10^9), exact for every 64-bit ns.  Whole seconds
// and the rest are scaled apart so that nothing overflows.
constexpr uint64_t ticks_at(uint64_t ns)
{
    const uint64_t clocks_of_seconds = ns / NS_PER_S * INPUT_HZ;
    const uint64_t rest_ns = ns % NS_PER_S;
    const uint64_t whole = clocks_of_seconds / COUNTS_PER_TICK;
    const uint64_t left_clocks = clocks_of_seconds % COUNTS_PER_TICK;
    // left_clocks x 10^9 + rest_ns x 1193182 stays below 1.3 x 10^15.
    return whole + (left_clocks * NS_PER_S + rest_ns * INPUT_HZ) / (COUNTS_PER_TICK * NS_PER_S);
}

// The first nanosecond of tick `tick`: the least ns with ticks_at(ns) >= tick.
constexpr uint64_t tick_start_ns(uint64_t tick)
{
    const uint64_t clocks = tick * COUNTS_PER_TICK;
    const uint64_t whole_seconds = clocks / INPUT_HZ;
    const uint64_t left_clocks = clocks % INPUT_HZ;
    return whole_seconds * NS_PER_S + (left_clocks * NS_PER_S + INPUT_HZ - 1) / INPUT_HZ;
}

}  // namespace pc_timer

#endif
