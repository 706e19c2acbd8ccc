#ifndef QV715_LINK_TIME_CHECK_H
#define QV715_LINK_TIME_CHECK_H

#include <stdint.h>

// 1 when the ticks from `start` to `end` (clock() readings, 18.2 a second)
// are more than `limit` seconds, 0 when they are within it.
int time_exceeded(int32_t start, int32_t end, int limit);

#endif
