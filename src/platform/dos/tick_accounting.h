// The arithmetic of the DOS tick clock, apart from the timer and the BIOS
// data area that feed it, so that it can be tried against a model PC.
//
// The clock counts IRQ 0s: its ticks fall where the timer's counter runs
// out, as the BIOS's do, because it starts from the counter's place in the
// current tick.  The BIOS tick count stands still while interrupts are off
// (one IRQ 0 is held back, the rest are lost), so the clock counts the
// timer's input clocks itself, from reading to reading; across longer gaps,
// which only happen with interrupts on, the counter may have cycled unseen,
// and the BIOS count, which kept time then, says how many ticks came.
#ifndef QV715_PLATFORM_DOS_TICK_ACCOUNTING_H
#define QV715_PLATFORM_DOS_TICK_ACCOUNTING_H

#include <stdint.h>

#include "hw/pc_timer.h"

namespace dos {

struct TickAccount {
    int32_t ticks;            // the value of clock(): IRQ 0s since start
    uint32_t fraction;        // input clocks since the last of them
    uint32_t start_fraction;  // the fraction at start, where elapsed time begins
    uint32_t bios_last;       // the BIOS count at the last reading
    int32_t bios_moved;       // how far the BIOS count has moved since start
    int32_t held;             // 1 while an IRQ 0 the clock counted waits for the BIOS
};

// `into_tick`: input clocks since the timer last ran out (the counter's
// place in its cycle).
inline void account_start(TickAccount* a, uint32_t bios_now, uint32_t into_tick)
{
    a->ticks = 0;
    a->fraction = into_tick;
    a->start_fraction = into_tick;
    a->bios_last = bios_now;
    a->bios_moved = 0;
    a->held = 0;
}

// One reading of the clock: `clocks` timer input clocks since the last one
// (exact within one counter cycle), and the BIOS count now.
inline int32_t account_reading(TickAccount* a, uint32_t clocks, uint32_t bios_now)
{
    a->fraction += clocks;
    // Most readings, a few milliseconds apart, find no tick: the rest is for them.
    if (a->fraction < pc_timer::COUNTS_PER_TICK && bios_now == a->bios_last)
        return a->ticks;
    int32_t moved = static_cast<int32_t>(bios_now - a->bios_last);
    if (moved < 0)
        moved += static_cast<int32_t>(pc_timer::TICKS_PER_DAY);  // midnight passed
    a->bios_last = bios_now;
    a->bios_moved += moved;

    const int32_t counted_by_timer = static_cast<int32_t>(a->fraction >> pc_timer::COUNTS_PER_TICK_SHIFT);
    a->fraction &= pc_timer::COUNTS_PER_TICK - 1;
    // Of the BIOS's ticks, a held one came before the last reading; every
    // other one came since.  The timer misses the cycles of a long gap, the
    // BIOS those of interrupts off: each is short of the truth, never over.
    const int32_t counted_by_bios = moved - a->held;
    const int32_t came = counted_by_timer > counted_by_bios ? counted_by_timer : counted_by_bios;
    a->ticks += came;
    // The BIOS had the held one and each that came, bar what it counted; one
    // of those left waits for interrupts, the others are lost.
    a->held = a->held + came > moved ? 1 : 0;
    return a->ticks;
}

// The time the account has counted, in tenths of a millisecond: 65536 input
// clocks a tick are 549.2540 tenths, a clock 83.8095 ten-thousandths of a
// tenth.  The parts below a whole tenth, of the ticks and of the fraction,
// are added up before the one division: divided apart, each would drop its
// remainder, and the two together could make the time two tenths short.
// In 32 bits with no library division; every constant is rounded down, so
// the time is never ahead and at most one tenth short for the first hour.
const uint32_t TENTHS_MS_PER_S = 10000;
const uint32_t TICK_WHOLE_TENTHS = 549;
const uint32_t TICK_TENTHS_PART = 2540;  // ten-thousandths of a tenth
const uint32_t CLOCK_TENTHS_PART_SCALED = 21455;  // ten-thousandths of a tenth, in 256ths
const int CLOCK_TENTHS_PART_SHIFT = 8;
static_assert(static_cast<unsigned long long>(CLOCK_TENTHS_PART_SCALED) * pc_timer::INPUT_HZ <=
                  (static_cast<unsigned long long>(TENTHS_MS_PER_S) * TENTHS_MS_PER_S << CLOCK_TENTHS_PART_SHIFT),
              "a clock's part is rounded down");
static_assert(static_cast<unsigned long long>(pc_timer::COUNTS_PER_TICK - 1) * CLOCK_TENTHS_PART_SCALED <= 0xFFFFFFFFull,
              "a tick's fraction fits in 32 bits");

inline uint32_t account_tenths_ms(const TickAccount* a)
{
    // Counted from the start, which lay `start_fraction` into tick 0.
    uint32_t ticks = static_cast<uint32_t>(a->ticks);
    uint32_t fraction = a->fraction;
    if (fraction < a->start_fraction) {
        --ticks;
        fraction += pc_timer::COUNTS_PER_TICK;
    }
    fraction -= a->start_fraction;
    const uint32_t parts = ticks * TICK_TENTHS_PART + (fraction * CLOCK_TENTHS_PART_SCALED >> CLOCK_TENTHS_PART_SHIFT);
    return ticks * TICK_WHOLE_TENTHS + parts / TENTHS_MS_PER_S;
}

// What the BIOS count lacks against the clock, after a reading: the ticks
// that interrupts being off kept from it, bar a held one, which the BIOS
// counts itself when interrupts come on.  Never more than the clock has
// seen come, so the time of day is never put ahead.
inline int32_t time_of_day_lacking(const TickAccount* a)
{
    const int32_t lacking = a->ticks - a->bios_moved - a->held;
    return lacking > 0 ? lacking : 0;
}

// Takes the lacking ticks as given to the BIOS count.
inline void account_time_of_day_restored(TickAccount* a, int32_t given) { a->bios_moved += given; }

}  // namespace dos

#endif
