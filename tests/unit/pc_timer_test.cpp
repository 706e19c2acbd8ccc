// The tick arithmetic of the PC's timer that the simulated PC and the hosted
// clock count by: whole ticks of 65536 / 1193182 s from a tick boundary.
#include <gtest/gtest.h>

#include "case_name.h"
#include "hw/pc_timer.h"

namespace {

// Checks the conversion both ways. One table gives ticks_at a time and expects the count rounded
// down; the other takes a tick's start from tick_start_ns and feeds it back through ticks_at, so
// the two must agree at each listed boundary.
struct TickCase {
    const char* name;
    uint64_t ns;
    uint64_t ticks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TicksAt : public ::testing::TestWithParam<TickCase> {};

TEST_P(TicksAt, CountsWholeTicksOfElapsedTime)
{
    EXPECT_EQ(pc_timer::ticks_at(GetParam().ns), GetParam().ticks);
}

// A tick lasts about 54925401.15 ns, so 54925401 still counts 0 and 54925402 counts 1.
INSTANTIATE_TEST_SUITE_P(
    Elapsed, TicksAt,
    ::testing::Values(TickCase{"start", 0, 0}, TickCase{"just before the first tick", 54925401, 0},
                      TickCase{"the first tick", 54925402, 1}, TickCase{"5 s: 91.03 ticks", 5000000000u, 91},
                      TickCase{"10 s: 182.07 ticks, not 18.2 a second", 10000000000u, 182},
                      TickCase{"30 s: 546.2 ticks", 30000000000u, 546},
                      TickCase{"a day: 1573042.9 ticks", 86400000000000u, 1573042},
                      TickCase{"2^63 ns, past any product that fits", 9223372036854775808u, 167925437830u},
                      TickCase{"the last 64-bit ns", UINT64_MAX, 335850875661u}),
    case_names::by_words);

struct StartCase {
    uint64_t tick;
    uint64_t start_ns;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << "tick " << c.tick; }

class TickStart : public ::testing::TestWithParam<StartCase> {};

// The start is the exact boundary rounded up: tick 2 begins at 109850802.31, hence 109850803, not
// twice the rounded 54925402.
TEST_P(TickStart, IsTheFirstNanosecondOfTheTick)
{
    const StartCase& c = GetParam();
    EXPECT_EQ(pc_timer::tick_start_ns(c.tick), c.start_ns);
    EXPECT_EQ(pc_timer::ticks_at(c.start_ns), c.tick);
    // Tick 0 starts at 0, where the unsigned subtraction would wrap to UINT64_MAX.
    if (c.tick > 0) {
        EXPECT_EQ(pc_timer::ticks_at(c.start_ns - 1), c.tick - 1);
    }
}

// The last row is the final tick whose start fits in 64 bits: only 31524289 ns remain after it,
// less than one tick.
INSTANTIATE_TEST_SUITE_P(Ticks, TickStart,
                         ::testing::Values(StartCase{0, 0}, StartCase{1, 54925402}, StartCase{2, 109850803},
                                           StartCase{91, 4998211506u},  // a 5 s limit runs out here
                                           StartCase{182, 9996423011u},
                                           StartCase{pc_timer::TICKS_PER_DAY, 86399853031642u},
                                           StartCase{335850875661u, 18446744073678027326u}),
                         case_names::by_words);

}  // namespace
