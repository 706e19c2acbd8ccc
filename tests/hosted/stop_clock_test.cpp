// The clock rule of a stopped hosted run (Linux signals, Windows console
// events): every wait the driver is in, or begins, runs out at its next time
// check, whatever the limit and wherever the clock stands.
#include <cstdint>

#include <gtest/gtest.h>

#include "hw/pc_timer.h"
#include "link/time_check.h"
#include "platform/stop_clock/stop_clock.h"

namespace {

// The driver's longest limit, in seconds.
const int LONGEST_LIMIT = 30;

}  // namespace

// One process, one stop: the cases run in order in one test.
TEST(StopClock, EveryWaitRunsOutAtItsNextCheckOnceStopped)
{
    const int32_t near_wrap = INT32_MAX - 3;
    const int32_t starts[] = {0, 1000, near_wrap, -5};
    for (int32_t ticks : starts)
        EXPECT_EQ(stop_clock::reading(ticks), ticks) << "a reading before any stop is the clock's own";
    EXPECT_FALSE(stop_clock::stop_requested());

    // A wait begun just before the stop, the clock not moving meanwhile.
    const int32_t wait_start = stop_clock::reading(near_wrap);
    stop_clock::request_stop();
    EXPECT_TRUE(stop_clock::stop_requested());
    int32_t previous = stop_clock::reading(near_wrap);
    EXPECT_EQ(time_exceeded(wait_start, previous, LONGEST_LIMIT), 1);

    // Waits begun after the stop, across the 32-bit wrap of the readings.
    for (uint32_t n = 1; n <= 5000; ++n) {
        const int32_t now = stop_clock::reading(static_cast<int32_t>(static_cast<uint32_t>(near_wrap) + n));
        EXPECT_EQ(time_exceeded(previous, now, LONGEST_LIMIT), 1) << "reading " << n << " after the stop";
        EXPECT_EQ(static_cast<uint32_t>(now) - static_cast<uint32_t>(previous), pc_timer::TICKS_PER_DAY + 1u)
            << "a day, and the clock's own tick, later";
        previous = now;
    }
}
