// The program's tick clock and what it owes the PC's time of day.
#ifndef QV715_PLATFORM_DOS_TICK_CLOCK_H
#define QV715_PLATFORM_DOS_TICK_CLOCK_H

namespace dos {

// Takes the BIOS tick count and the timer's position as the clock's zero.
void tick_clock_start();

// A reading of the clock as interrupts are about to come on.
void clock_before_enable();

// IRQ 0 stays pending only once while interrupts are off, so the BIOS tick
// count (the time of day) falls behind by every further tick spent under
// CLI.  Adds to it what it lacks against the program's own clock.
void restore_time_of_day();

}  // namespace dos

#endif
