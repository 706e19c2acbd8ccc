// The arithmetic of the DOS tick clock, apart from the timer and the BIOS
// data area that feed it, so that it can be tried against a model PC.
//
// The BIOS tick count stands still while interrupts are off, so the clock
// counts the timer's input clocks itself, from reading to reading, and turns
// them into ticks of 65536 clocks.  Across longer gaps, which only happen
// with interrupts on, the counter may have cycled unseen; the BIOS count has
// kept time then, and the clock follows it.
#ifndef QV715_PLATFORM_DOS_TICK_ACCOUNTING_H
#define QV715_PLATFORM_DOS_TICK_ACCOUNTING_H

#include <stdint.h>

#include "hw/pc_timer.h"

namespace dos {

struct TickAccount {
    int32_t ticks;       // the value of clock()
    uint32_t fraction;   // input clocks into the current tick
    uint32_t bios_last;  // the BIOS count at the last reading
    int32_t bios_moved;  // how far the BIOS count has moved since start
};

// With interrupts off the BIOS count moves by one at most (the pending
// IRQ 0, let through by a BIOS call or by the enable that ends the
// exchange).  Two or more mean interrupts were on over more than a tick.
const int32_t BIOS_KEPT_TIME = 2;

inline void account_start(TickAccount* a, uint32_t bios_now)
{
    a->ticks = 0;
    a->fraction = 0;
    a->bios_last = bios_now;
    a->bios_moved = 0;
}

// One reading of the clock: `clocks` timer input clocks since the last one
// (exact within one counter cycle), and the BIOS count now.
inline int32_t account_reading(TickAccount* a, uint32_t clocks, uint32_t bios_now)
{
    int32_t moved = static_cast<int32_t>(bios_now - a->bios_last);
    if (moved < 0)
        moved += static_cast<int32_t>(pc_timer::TICKS_PER_DAY);  // midnight passed
    // Ticks the clock had counted that the BIOS had not: while there are
    // any, one IRQ 0 was held back for them, and the BIOS counts it when
    // interrupts come on, a tick the clock already has.
    const int32_t clock_ahead_of_bios = a->ticks - a->bios_moved;
    a->bios_last = bios_now;
    a->bios_moved += moved;

    if (moved >= BIOS_KEPT_TIME) {
        a->ticks += moved - (clock_ahead_of_bios > 0 ? 1 : 0);
    } else {
        a->fraction += clocks;
        a->ticks += static_cast<int32_t>(a->fraction >> pc_timer::COUNTS_PER_TICK_SHIFT);
        a->fraction &= (1u << pc_timer::COUNTS_PER_TICK_SHIFT) - 1;
    }
    return a->ticks;
}

// The time the account has counted, in tenths of a millisecond: 65536 input
// clocks a tick are 549.2540 tenths, a clock 1/119.3182 of one.  In 32 bits
// with no library division, within a tenth for the first hour.
const uint32_t TENTHS_MS_PER_S = 10000;
const uint32_t TICK_WHOLE_TENTHS = 549;
const uint32_t TICK_TENTHS_PART = 2540;  // ten-thousandths of a tenth

inline uint32_t account_tenths_ms(const TickAccount* a)
{
    const uint32_t ticks = static_cast<uint32_t>(a->ticks);
    return ticks * TICK_WHOLE_TENTHS + ticks * TICK_TENTHS_PART / TENTHS_MS_PER_S +
        a->fraction * TENTHS_MS_PER_S / pc_timer::INPUT_HZ;
}

// What the BIOS count lacks against the clock, after a reading: the ticks
// that interrupts being off kept from it.  Never more than the clock has
// seen pass, so the time of day is never put ahead.
inline int32_t time_of_day_lacking(const TickAccount* a)
{
    const int32_t lacking = a->ticks - a->bios_moved;
    return lacking > 0 ? lacking : 0;
}

// Takes the lacking ticks as given to the BIOS count.
inline void account_time_of_day_restored(TickAccount* a, int32_t given) { a->bios_moved += given; }

}  // namespace dos

#endif
