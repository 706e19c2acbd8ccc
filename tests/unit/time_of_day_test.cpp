// The DOS tick clock's accounting against a model PC: a timer whose IRQ 0
// comes every 65536 input clocks, held back (once) while interrupts are off,
// and a BIOS that counts the IRQs.  An exchange keeps interrupts off for a
// long reply, the enable lets the held-back IRQ 0 through, the status is
// written with interrupts on, and the time of day is corrected at the end.
// The correction must never put the time of day ahead of the ticks that
// really passed.
#include <gtest/gtest.h>

#include "platform/dos/tick_accounting.h"

namespace {

const uint32_t CLOCKS_PER_TICK = pc_timer::COUNTS_PER_TICK;

struct ModelPc {
    uint64_t now = 0;   // timer input clocks
    uint64_t next_irq;  // when the timer next counts down to 0
    bool interrupts_on = true;
    bool irq_held = false;       // an IRQ 0 waiting for interrupts to come on
    uint32_t bios_count = 1000;  // the time of day
    uint64_t last_reading = 0;
    uint32_t irqs_passed = 0;  // what the time of day should have counted
    dos::TickAccount clock{};

    explicit ModelPc(uint32_t phase) : next_irq(phase) { dos::account_start(&clock, bios_count); }

    void advance(uint64_t clocks)
    {
        const uint64_t until = now + clocks;
        while (next_irq <= until) {
            ++irqs_passed;
            if (interrupts_on)
                ++bios_count;
            else
                irq_held = true;
            next_irq += CLOCKS_PER_TICK;
        }
        now = until;
    }
    void disable() { interrupts_on = false; }
    void enable()
    {
        interrupts_on = true;
        if (irq_held)
            ++bios_count;
        irq_held = false;
    }
    // A reading as clock() makes one: the counter shows the elapsed clocks
    // only modulo its cycle.
    int32_t reading()
    {
        const uint32_t clocks = static_cast<uint32_t>((now - last_reading) % CLOCKS_PER_TICK);
        last_reading = now;
        return dos::account_reading(&clock, clocks, bios_count);
    }
    void restore_time_of_day()
    {
        reading();
        const int32_t lacking = dos::time_of_day_lacking(&clock);
        bios_count += static_cast<uint32_t>(lacking);
        dos::account_time_of_day_restored(&clock, lacking);
    }
};

// A run: the exchange with interrupts off for `off_ticks` ticks and a reading
// every 5 ms, then the status write with interrupts on until `real_ticks`
// IRQs have come (and 1 ms more), then the correction.
uint32_t run_ahead_by(uint32_t phase, uint32_t off_clocks, int real_ticks)
{
    ModelPc pc(phase);
    const uint32_t start = pc.bios_count;
    pc.advance(CLOCKS_PER_TICK / 3);
    pc.disable();
    for (uint64_t t = 0; t < off_clocks; t += 5966) {
        pc.advance(5966);
        pc.reading();
    }
    pc.enable();
    for (int k = 0; k < real_ticks; ++k)
        pc.advance(pc.next_irq - pc.now);
    pc.advance(1193);
    pc.restore_time_of_day();
    const uint32_t should_be = start + pc.irqs_passed;
    EXPECT_GE(pc.bios_count + 1, should_be) << "more than a tick behind";
    return pc.bios_count > should_be ? pc.bios_count - should_be : 0;
}

TEST(TimeOfDay, CorrectionNeverPutsItAhead)
{
    // About 1.1 s under CLI, as for a reply of 1019 or 1020 bytes; the timer
    // found at many phases against the program's start.
    for (int real_ticks : {0, 1, 2, 5}) {
        for (uint32_t phase = 0; phase < CLOCKS_PER_TICK; phase += CLOCKS_PER_TICK / 16) {
            for (uint32_t off : {20 * CLOCKS_PER_TICK + 777, 21 * CLOCKS_PER_TICK - 3000}) {
                SCOPED_TRACE(::testing::Message() << real_ticks << " real ticks before the correction, phase "
                                                  << phase << ", " << off << " clocks under CLI");
                EXPECT_EQ(run_ahead_by(phase, off, real_ticks), 0u);
            }
        }
    }
}

}  // namespace

// The exchange log's times: every input clock counted, to a tenth of a
// millisecond, within a tick as across ticks, for an hour of ticks.
TEST(TickAccountTenths, CountsEveryClockToATenth)
{
    struct Case {
        int32_t ticks;
        uint32_t fraction;
    };
    const Case cases[] = {{0, 0}, {0, 119},   {0, 120},    {0, 32768},  {0, 65535},
                          {1, 0}, {1, 65535}, {18, 40000}, {2730, 123}, {65535, 65535}};
    for (const Case& c : cases) {
        dos::TickAccount a{};
        a.ticks = c.ticks;
        a.fraction = c.fraction;
        const uint64_t clocks = static_cast<uint64_t>(c.ticks) * CLOCKS_PER_TICK + c.fraction;
        const uint64_t exact = clocks * 10000 / pc_timer::INPUT_HZ;
        const uint32_t got = dos::account_tenths_ms(&a);
        EXPECT_LE(got, exact) << c.ticks << " ticks + " << c.fraction;
        EXPECT_GE(got + 1, exact) << c.ticks << " ticks + " << c.fraction;
    }
}
