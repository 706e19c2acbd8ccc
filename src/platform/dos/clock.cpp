// clock() and delay() on channel 0 of the timer, with the arithmetic of
// tick_accounting.h.  The driver reads the clock every few milliseconds
// within a wait, well inside one run of the counter; the disable, the
// enable and a BIOS serial call read it too (ports.cpp).
#include "hw/pc_timer.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/pit.h"
#include "platform/dos/tick_accounting.h"
#include "platform/dos/tick_clock.h"
#include "platform/pc.h"

namespace {

dos::TickAccount tick_account;
dos::PitMark mark;
bool interrupts_were_on = true;
const uint32_t INTERRUPT_FLAG = 0x200;

uint32_t bios_tick_count() { return dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT); }

}  // namespace

namespace dos {

void tick_clock_start()
{
    pit_start();
    const uint32_t flags = save_flags_and_disable();
    mark = pit_mark();
    account_start(&tick_account, bios_tick_count(), mark.into_tick);
    restore_flags(flags);
}

void clock_before_enable()
{
    pc::clock();
    interrupts_were_on = true;
}

void restore_time_of_day()
{
    const uint32_t flags = save_flags_and_disable();
    // The reading first: it brings the BIOS's movement up to date.
    pc::clock();
    const int32_t lacking = time_of_day_lacking(&tick_account);
    if (lacking > 0) {
        uint32_t count = bios_tick_count() + static_cast<uint32_t>(lacking);
        if (count >= pc_timer::TICKS_PER_DAY) {
            count -= pc_timer::TICKS_PER_DAY;
            far_write8(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG, 1);
        }
        far_write32(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT, count);
        account_time_of_day_restored(&tick_account, lacking);
    }
    restore_flags(flags);
}

}  // namespace dos

namespace pc {

int32_t clock()
{
    const uint32_t flags = dos::save_flags_and_disable();
    // With interrupts on since the last reading, this one may come long
    // after it; with them off the driver reads every few milliseconds.
    const uint32_t clocks =
        interrupts_were_on ? dos::pit_clocks_since_any(&mark) : dos::pit_clocks_since(&mark);
    interrupts_were_on = (flags & INTERRUPT_FLAG) != 0;
    const uint32_t bios_now = bios_tick_count();
    dos::restore_flags(flags);
    return dos::account_reading(&tick_account, clocks, bios_now);
}

uint32_t elapsed_tenths_ms()
{
    clock();  // brings the account up to now
    return dos::account_tenths_ms(&tick_account);
}

void delay(unsigned ms)
{
    const uint32_t wanted = ms * pc_timer::CLOCKS_PER_MS;
    uint32_t flags = dos::save_flags_and_disable();
    dos::PitMark start = dos::pit_mark();
    dos::restore_flags(flags);
    uint32_t waited = 0;
    while (waited < wanted) {
        flags = dos::save_flags_and_disable();
        waited += dos::pit_clocks_since(&start);
        dos::restore_flags(flags);
    }
}

}  // namespace pc
