// The simulated PC's tick clock keeps the PC's own rate, 1193182 / 65536
// ticks a second, and a clock stepped one tick a reading lands on every tick.
#include <gtest/gtest.h>

#include "platform/sim/simulated_pc.h"

TEST(SimulatedClock, TickBoundariesAtThePcRate)
{
    using sim::VirtualTime;
    EXPECT_EQ(VirtualTime::ticks_at(10 * sim::NS_PER_S), 182);  // 182.065 ticks in 10 s
    EXPECT_EQ(VirtualTime::ticks_at(30 * sim::NS_PER_S), 546);  // 546.196
    for (int64_t k = 1; k <= 200000; ++k) {
        const uint64_t start = VirtualTime::tick_start_ns(k);
        ASSERT_EQ(VirtualTime::ticks_at(start), k);
        ASSERT_EQ(VirtualTime::ticks_at(start - 1), k - 1);
    }
}

TEST(SimulatedClock, SteppedReadingsCountFromProgramStart)
{
    sim::SimulatedPc pc;
    pc.time().advance(5 * sim::NS_PER_S);
    pc.start_program();
    EXPECT_EQ(pc.clock(), 0);
    pc.set_clock_ticks_per_reading(1);
    for (int32_t k = 1; k <= 1000; ++k) {
        pc.inportb(0x100);  // a port access between readings changes nothing
        ASSERT_EQ(pc.clock(), k);
    }
    pc.set_clock_ticks_per_reading(0);
    pc.delay(1000);
    EXPECT_EQ(pc.clock(), 1018);  // 1000 ticks + 18.2 in a second, whole ticks only
}
