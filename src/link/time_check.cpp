#include "link/time_check.h"

// The limits of the exchange are defined by a division in floating point: the
// tick difference over the double nearest 18.2, carried out with a 64-bit
// significand, compared with the limit.  That double lies a little below 18.2
// (by about 7e-16), so a difference of exactly 18.2 x limit ticks, 182 against
// 10 s, gives a quotient a little above the limit, and far more than half a
// unit in the last place above it: it fails.  Every other difference lies at
// least 0.1 tick from 18.2 x limit, far beyond any rounding.  So in integers:
//
//   fails  when  10 d > 182 L,  or  10 d = 182 L with L > 0
//
// (at L = 0 the quotient is exactly 0, which is not above the limit).  The
// DOS target has no FPU to count on, and this needs none; the host tests
// prove it equal to the long double division.
int time_exceeded(int32_t start, int32_t end, int limit)
{
    // The tick difference as a signed 32-bit value, wrapping as the PC's does.
    const int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
    const int64_t tenths = static_cast<int64_t>(ticks) * 10;
    const int64_t bound = static_cast<int64_t>(limit) * 182;
    return tenths > bound || (tenths == bound && limit > 0);
}
