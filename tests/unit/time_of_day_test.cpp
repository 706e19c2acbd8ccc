// The DOS tick clock's accounting against a model PC (pc_clock_model.h):
// scripted runs of readings, interrupts off and on, BIOS calls and the
// correction of the time of day at the end.  After every reading the clock
// must lie within a tick of the time that passed, never ahead of it, and the
// corrected time of day within a tick of the ticks raised, never ahead.
#include <gtest/gtest.h>

#include <vector>

#include "pc_clock_model.h"

namespace {

using pc_clock_model::CLOCKS_PER_TICK;
using pc_clock_model::ModelPc;

enum class Op {
    Wait,
    Read,
    Disable,
    Enable,
    BiosCall
};

struct Step {
    Op op;
    uint32_t clocks;  // for Wait
    int times;        // the step is repeated
};

Step wait(uint32_t clocks, int times = 1) { return {Op::Wait, clocks, times}; }
Step wait_and_read(uint32_t clocks, int times = 1) { return {Op::Read, clocks, times}; }
const Step DISABLE{Op::Disable, 0, 1};
const Step ENABLE{Op::Enable, 0, 1};
const Step BIOS_CALL{Op::BiosCall, 0, 1};

const uint32_t TICK = CLOCKS_PER_TICK;
const uint32_t MS5 = 5966;  // a reading every 5 ms, as the driver's waits make them

struct ClockRun {
    const char* name;
    uint32_t first_irq;  // clocks from the start to the first IRQ 0
    std::vector<Step> steps;
};

void play(const ClockRun& run, uint32_t bios = 1000)
{
    SCOPED_TRACE(run.name);
    ModelPc pc(run.first_irq, bios);
    int step_index = 0;
    for (const Step& step : run.steps) {
        ++step_index;
        for (int k = 0; k < step.times; ++k) {
            switch (step.op) {
            case Op::Wait:
                pc.advance(step.clocks);
                break;
            case Op::Read:
                pc.advance(step.clocks);
                pc.reading();
                break;
            case Op::Disable:
                pc.disable();
                break;
            case Op::Enable:
                pc.enable();
                break;
            case Op::BiosCall:
                pc.bios_call();
                break;
            }
            if (step.op == Op::Read || step.op == Op::Enable) {
                ASSERT_EQ(pc.clock_fault(), "") << "after step " << step_index << ", time " << pc.now;
            }
        }
    }
    pc.restore_time_of_day();
    EXPECT_EQ(pc.clock_fault(), "");
    pc.enable_without_reading();  // the program's end
    EXPECT_EQ(pc.time_of_day_fault(), "");
}

TEST(TickClock, RunsAgainstTheModelPc)
{
    const ClockRun runs[] = {
        // Interrupts on, the BIOS count moving by two between readings: the
        // clock takes its ticks with the clocks since the last reading, not
        // a fraction of a tick it had already counted.
        {"two BIOS ticks in one gap",
         TICK * 2 / 5,
         {wait_and_read(TICK * 35 / 100), wait_and_read(TICK * 110 / 100), wait_and_read(TICK * 65 / 100)}},
        // Interrupts on, more than a counter cycle between readings and one
        // BIOS tick in each: the cycle the counter hid is the BIOS's tick.
        {"a counter cycle unseen, one BIOS tick", TICK * 9 / 10, {wait_and_read(TICK * 6 / 5, 3)}},
        // A long stretch with interrupts off loses IRQs; a BIOS call lets the
        // held one through; then interrupts on for a while: that held one is
        // not taken off the ticks again.
        {"held IRQ let through by a BIOS call",
         TICK / 2,
         {wait_and_read(TICK / 10), DISABLE, wait_and_read(TICK / 10, 25), BIOS_CALL,
          wait_and_read(TICK / 10), ENABLE, wait(TICK * 3), wait_and_read(TICK / 5)}},
        // BIOS calls with an IRQ held, each just after the next IRQ came (and
        // was lost), each stretch followed by interrupts on for a while: the
        // IRQ the call let through is the held one, not the one that came.
        {"BIOS calls just after an IRQ was lost",
         TICK / 2,
         {DISABLE, wait_and_read(TICK / 10, 14), wait(TICK / 5), BIOS_CALL, wait_and_read(TICK / 20), ENABLE,
          wait(TICK * 3), wait_and_read(TICK / 3), DISABLE, wait_and_read(TICK / 10, 14), wait(TICK / 5),
          BIOS_CALL, wait_and_read(TICK / 20), ENABLE, wait(TICK * 3), wait_and_read(TICK / 3)}},
        // Two exchanges, each ending with an IRQ lost after its last reading,
        // each followed by interrupts on for a while.
        {"IRQ lost just before interrupts come on",
         TICK / 2,
         {DISABLE, wait_and_read(MS5, 38), wait(TICK / 10), ENABLE, wait(TICK * 3), wait_and_read(100),
          DISABLE, wait_and_read(MS5, 32), wait(TICK / 10), ENABLE, wait(TICK * 3), wait_and_read(100)}},
        // The exchange of the longest reply on a PC: interrupts off for about
        // 1.1 s, the BIOS serial service at the start, then the status written
        // with interrupts on.
        {"long reply",
         TICK / 3,
         {wait(TICK / 4), DISABLE, BIOS_CALL, wait_and_read(MS5, 205), ENABLE, wait(TICK * 2)}},
        {"long reply, status written at once", 1, {DISABLE, BIOS_CALL, wait_and_read(MS5, 205), ENABLE}},
        // The correction made with interrupts still off and an IRQ held:
        // the BIOS counts that one itself as the program ends.
        {"correction with an IRQ held", TICK / 2, {DISABLE, wait_and_read(MS5, 30)}},
        {"long reply, the start just before an IRQ",
         TICK,
         {DISABLE, BIOS_CALL, wait_and_read(MS5, 206), ENABLE, wait(TICK / 2)}},
    };
    for (const ClockRun& run : runs)
        play(run);
}

// The same long reply with the timer at many phases against the start, and
// the status write taking from no time to five ticks.
TEST(TickClock, LongReplyAtEveryPhase)
{
    for (uint32_t first_irq = 1; first_irq <= TICK; first_irq += TICK / 16 - 1) {
        for (uint32_t off : {20 * TICK + 777, 21 * TICK - 3000}) {
            for (uint32_t status_write : {0u, TICK / 3, TICK * 2, TICK * 5 + 100}) {
                const ClockRun run{"long reply at a phase",
                                   first_irq,
                                   {wait(TICK / 3), DISABLE, BIOS_CALL,
                                    wait_and_read(MS5, static_cast<int>(off / MS5)), ENABLE,
                                    wait(status_write)}};
                SCOPED_TRACE(::testing::Message() << "first IRQ " << first_irq << ", " << off
                                                  << " clocks off, status write " << status_write);
                play(run);
            }
        }
    }
}

// The correction across midnight: the count starts just before it.
TEST(TickClock, TimeOfDayAcrossMidnight)
{
    const ClockRun run{"across midnight", TICK / 2, {DISABLE, wait_and_read(MS5, 100), ENABLE, wait(TICK)}};
    play(run, pc_timer::TICKS_PER_DAY - 3);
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

// From any start within a tick, for every tick of the first hour: never
// ahead of the input clocks counted, at most one tenth short.  (Two
// remainders dropped apart once made 437 ticks, 21007 clocks into the tick
// from a start 12297 into it, two tenths short: 240095 for 240097.)
TEST(TickAccountTenths, WithinATenthFromAnyStartForAnHour)
{
    const uint32_t starts[] = {0, 1, 12297, 32768, 65535};
    for (int32_t ticks = 0; ticks < 65536; ++ticks) {
        for (uint32_t start : starts) {
            for (uint32_t fraction = ticks % 97; fraction < CLOCKS_PER_TICK; fraction += 4093) {
                for (uint32_t f : {fraction, 21007u, 65535u}) {
                    if (ticks == 0 && f < start)
                        continue;  // before the start
                    dos::TickAccount a{};
                    a.ticks = ticks;
                    a.fraction = f;
                    a.start_fraction = start;
                    const uint64_t clocks = static_cast<uint64_t>(ticks) * CLOCKS_PER_TICK + f - start;
                    const uint64_t exact = clocks * 10000 / pc_timer::INPUT_HZ;
                    const uint32_t got = dos::account_tenths_ms(&a);
                    ASSERT_LE(got, exact) << ticks << " ticks + " << f << " from " << start;
                    ASSERT_GE(got + 1, exact) << ticks << " ticks + " << f << " from " << start;
                }
            }
        }
    }
}
