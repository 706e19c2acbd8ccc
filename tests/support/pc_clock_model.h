// A model PC for the DOS tick clock's arithmetic (platform/dos/tick_accounting.h):
// a timer whose counter runs out every 65536 input clocks, at any phase
// against the program's start, and raises IRQ 0 then; a BIOS that counts
// the IRQs while interrupts are on; one IRQ held while they are off, the
// rest lost; BIOS calls that let a held IRQ through.  The program's side is
// what the DOS platform does: a reading takes the clocks since the last
// one as the counter shows them (modulo its cycle) and the BIOS count; the
// enable reads the clock first; the time of day is corrected at the end.
//
// The model keeps what really happened (the IRQs raised, the clocks passed),
// and the checks judge the clock and the time of day against it.
#ifndef QV715_TESTS_SUPPORT_PC_CLOCK_MODEL_H
#define QV715_TESTS_SUPPORT_PC_CLOCK_MODEL_H

#include <stdint.h>

#include <string>

#include "platform/dos/tick_accounting.h"

namespace pc_clock_model {

const uint32_t CLOCKS_PER_TICK = pc_timer::COUNTS_PER_TICK;

struct ModelPc {
    uint64_t now = 0;   // input clocks since the program's start
    uint64_t next_irq;  // when the counter next runs out
    bool interrupts_on = true;
    bool irq_held = false;
    uint32_t bios_count;
    const uint32_t start_count;
    uint64_t days_passed = 0;  // midnights the BIOS count went through
    uint64_t irqs_raised = 0;  // since the start
    uint64_t last_reading = 0;
    dos::TickAccount clock{};

    // `first_irq`: clocks from the start to the first IRQ 0, 1 to 65536.
    ModelPc(uint32_t first_irq, uint32_t bios) : next_irq(first_irq), bios_count(bios), start_count(bios)
    {
        dos::account_start(&clock, bios_count, CLOCKS_PER_TICK - first_irq);
    }

    void count_tick()
    {
        if (++bios_count >= pc_timer::TICKS_PER_DAY) {
            bios_count -= pc_timer::TICKS_PER_DAY;
            ++days_passed;
        }
    }

    void advance(uint64_t clocks)
    {
        const uint64_t until = now + clocks;
        while (next_irq <= until) {
            ++irqs_raised;
            if (interrupts_on)
                count_tick();
            else
                irq_held = true;
            next_irq += CLOCKS_PER_TICK;
        }
        now = until;
    }

    void let_held_through()
    {
        if (irq_held)
            count_tick();
        irq_held = false;
    }

    int32_t reading()
    {
        const uint32_t clocks = static_cast<uint32_t>((now - last_reading) % CLOCKS_PER_TICK);
        last_reading = now;
        return dos::account_reading(&clock, clocks, bios_count);
    }

    // As the DOS platform's disable and enable: the clock read just after
    // the one and just before the other, so that it sees all of the time
    // with interrupts off.
    void disable()
    {
        interrupts_on = false;
        reading();
    }
    void enable()
    {
        reading();
        enable_without_reading();
    }
    void enable_without_reading()
    {
        interrupts_on = true;
        let_held_through();
    }
    // A BIOS service that enables interrupts while it runs, called as the
    // DOS platform calls it: the clock read first.
    void bios_call()
    {
        reading();
        let_held_through();
    }

    // As the DOS platform's restore_time_of_day, at the end of the program.
    void restore_time_of_day()
    {
        const bool were_on = interrupts_on;
        interrupts_on = false;
        reading();
        const int32_t lacking = dos::time_of_day_lacking(&clock);
        for (int32_t k = 0; k < lacking; ++k)
            count_tick();
        dos::account_time_of_day_restored(&clock, lacking);
        if (were_on)
            enable_without_reading();
    }

    // The clock against the IRQs raised: never ahead, at most one behind;
    // and the time it has counted within one tick of the time that passed,
    // never past it.  Empty when sound.
    std::string clock_fault() const
    {
        const int64_t ticks = clock.ticks;
        const int64_t raised = static_cast<int64_t>(irqs_raised);
        const int64_t counted = ticks * CLOCKS_PER_TICK + clock.fraction - clock.start_fraction;
        const int64_t passed = static_cast<int64_t>(now);
        if (ticks > raised)
            return "clock " + std::to_string(ticks) + " ahead of the " + std::to_string(raised) +
                " ticks raised";
        if (ticks < raised - 1)
            return "clock " + std::to_string(ticks) + " more than a tick behind the " +
                std::to_string(raised) + " ticks raised";
        if (counted > passed || counted < passed - static_cast<int64_t>(CLOCKS_PER_TICK))
            return "clock counted " + std::to_string(counted) + " clocks of " + std::to_string(passed);
        return "";
    }

    // The time of day after the correction, against the IRQs raised.
    std::string time_of_day_fault() const
    {
        const int64_t moved =
            static_cast<int64_t>(days_passed) * pc_timer::TICKS_PER_DAY + bios_count - start_count;
        const int64_t raised = static_cast<int64_t>(irqs_raised);
        if (moved > raised)
            return "time of day moved " + std::to_string(moved) + ", ahead of the " + std::to_string(raised) +
                " ticks raised";
        if (moved < raised - 1)
            return "time of day moved " + std::to_string(moved) + ", more than a tick behind the " +
                std::to_string(raised) + " ticks raised";
        return "";
    }
};

}  // namespace pc_clock_model

#endif
