// clock() and delay() on channel 0 of the timer.
//
// The BIOS tick count stands still while interrupts are off, so the clock
// counts the timer's input clocks itself, from reading to reading, and turns
// them into ticks of 65536 clocks.  The driver reads it every few
// milliseconds within a wait, well inside one counter cycle.  Across longer
// gaps, which only happen with interrupts on, the counter may have cycled
// unseen; the BIOS count has kept time then, and the clock follows it.
#include "hw/pc_timer.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/pit.h"
#include "platform/dos/tick_clock.h"
#include "platform/pc.h"

namespace {

struct TickClock {
    int32_t ticks;      // the value of clock()
    uint32_t fraction;  // input clocks into the current tick
    dos::PitMark mark;
    uint32_t bios_last;  // the BIOS count at the last reading
    int32_t bios_moved;  // how far the BIOS count has moved since start
};

TickClock tick_clock;

uint32_t bios_tick_count() { return dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT); }

// Ticks the BIOS count has moved since the last reading; it starts again at
// 0 at midnight.
int32_t bios_ticks_moved(uint32_t now)
{
    int32_t moved = static_cast<int32_t>(now - tick_clock.bios_last);
    if (moved < 0)
        moved += static_cast<int32_t>(pc_timer::TICKS_PER_DAY);
    tick_clock.bios_last = now;
    tick_clock.bios_moved += moved;
    return moved;
}

// With interrupts off the BIOS count moves by one at most (the pending
// IRQ 0, let through by a BIOS call that enables interrupts).  Two or more
// mean interrupts were on over more than a tick.
const int32_t BIOS_KEPT_TIME = 2;

}  // namespace

namespace dos {

void tick_clock_start()
{
    pit_start();
    const uint32_t flags = save_flags_and_disable();
    tick_clock.mark = pit_mark();
    tick_clock.bios_last = bios_tick_count();
    restore_flags(flags);
    // The clock's ticks start at a whole tick now, while the BIOS's next one
    // may be close: against the BIOS the clock runs up to one tick behind,
    // never ahead, so the time of day is never given time it did not lose.
}

void restore_time_of_day()
{
    const uint32_t flags = save_flags_and_disable();
    // The reading first: it brings bios_moved up to date.
    const int32_t now = pc::clock();
    const int32_t lacking = now - tick_clock.bios_moved;
    if (lacking > 0) {
        uint32_t count = bios_tick_count() + static_cast<uint32_t>(lacking);
        if (count >= pc_timer::TICKS_PER_DAY) {
            count -= pc_timer::TICKS_PER_DAY;
            far_write8(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG, 1);
        }
        far_write32(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT, count);
        tick_clock.bios_moved += lacking;
    }
    restore_flags(flags);
}

}  // namespace dos

namespace pc {

int32_t clock()
{
    const uint32_t flags = dos::save_flags_and_disable();
    const uint32_t clocks = dos::pit_clocks_since(&tick_clock.mark);
    const int32_t moved = bios_ticks_moved(bios_tick_count());
    dos::restore_flags(flags);

    if (moved >= BIOS_KEPT_TIME) {
        tick_clock.ticks += moved;
    } else {
        tick_clock.fraction += clocks;
        tick_clock.ticks += static_cast<int32_t>(tick_clock.fraction >> pc_timer::COUNTS_PER_TICK_SHIFT);
        tick_clock.fraction &= (1u << pc_timer::COUNTS_PER_TICK_SHIFT) - 1;
    }
    return tick_clock.ticks;
}

void delay(unsigned ms)
{
    const uint32_t wanted = ms * pc_timer::CLOCKS_PER_MS;
    dos::PitMark mark = dos::pit_mark();
    uint32_t waited = 0;
    while (waited < wanted)
        waited += dos::pit_clocks_since(&mark);
}

}  // namespace pc
