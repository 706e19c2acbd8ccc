// Channel 0 of the programmable interval timer: the counter behind IRQ 0.
// It counts its input (hw/pc_timer.h) whatever the interrupt flag, which
// makes it the program's time base while interrupts are off.
#ifndef QV715_PLATFORM_DOS_PIT_H
#define QV715_PLATFORM_DOS_PIT_H

#include <stdint.h>

namespace dos {

// Where a counter was last seen, as input clocks since it last ran out
// (since the last IRQ 0); elapsed time is counted from there.
struct PitMark {
    uint16_t into_tick;
};

// Finds how channel 0 counts (called once at start-up, before any other).
void pit_start();

// These three with interrupts off.
PitMark pit_mark();

// Input clocks from `mark` to now, and `mark` moved to now.  Exact as long
// as the calls lie less than one run of the counter apart (27.5 ms with
// the BIOS's square wave, 55 ms in rate mode); a longer gap loses whole runs.
uint32_t pit_clocks_since(PitMark* mark);

// The same, exact for calls up to a tick (55 ms) apart, at the cost of a
// read-back of the timer's output with its count.
uint32_t pit_clocks_since_any(PitMark* mark);

}  // namespace dos

#endif
