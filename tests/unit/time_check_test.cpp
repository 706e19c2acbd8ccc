// The time check is integer arithmetic standing in for the division of the
// tick difference by the double nearest 18.2 in the x87's 80-bit format.
// Proved equal to that division for every difference a wait can reach.
#include <cfloat>
#include <cstdint>

#include <gtest/gtest.h>

#include "link/time_check.h"

// The reference needs the x87's 64-bit significand: where long double has
// another format (an ARM board's), only the edges below are checked.
#if LDBL_MANT_DIG == 64

static bool reference_exceeded(int32_t ticks, int limit)
{
    const double tick_rate = 18.2;  // the double nearest 18.2, a little below it
    return static_cast<long double>(ticks) / static_cast<long double>(tick_rate) >
        static_cast<long double>(limit);
}

TEST(TimeCheck, EqualsTheLongDoubleDivisionForEveryDifference)
{
    const int limits[] = {2, 3, 5, 10, 30};
    const int32_t starts[] = {0, 12345};
    for (int limit : limits) {
        for (int32_t start : starts) {
            int mismatches = 0;
            for (int32_t d = 0; d <= 100000; ++d)
                if (time_exceeded(start, start + d, limit) != (reference_exceeded(d, limit) ? 1 : 0) &&
                    ++mismatches <= 5)
                    ADD_FAILURE() << "limit " << limit << " start " << start << " difference " << d;
            EXPECT_EQ(mismatches, 0) << "limit " << limit;
        }
    }
}

TEST(TimeCheck, NegativeDifferencesNeverExceed)
{
    for (int limit : {2, 3, 5, 10, 30})
        for (int32_t d : {-1, -2, -182, -546, -100000})
            EXPECT_EQ(time_exceeded(1000, 1000 + d, limit), reference_exceeded(d, limit) ? 1 : 0)
                << "limit " << limit << " difference " << d;
}
#endif

// The first failing difference of each limit, 18.2 x limit ticks, is exactly
// the limit in decimal terms and still counts as over it.
TEST(TimeCheck, FirstFailingDifferenceOfEachLimit)
{
    struct Edge {
        int limit;
        int32_t last_pass;
    };
    for (Edge e : {Edge{2, 36}, Edge{3, 54}, Edge{5, 90}, Edge{10, 181}, Edge{30, 545}}) {
        EXPECT_EQ(time_exceeded(7, 7 + e.last_pass, e.limit), 0) << e.limit;
        EXPECT_EQ(time_exceeded(7, 7 + e.last_pass + 1, e.limit), 1) << e.limit;
    }
}
