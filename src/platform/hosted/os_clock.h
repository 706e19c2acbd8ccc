// The OS's monotonic clock, which neither jumps with the wall clock nor
// stops while the process waits, and a sleep on it: defined once by each OS
// shell, for the bus, the tick clock and every OS channel alike.
#ifndef QV715_HOSTED_OS_CLOCK_H
#define QV715_HOSTED_OS_CLOCK_H

#include <cstdint>

namespace hosted {

uint64_t os_now_ns();
// Blocks for ns nanoseconds, never less.
void os_sleep_ns(uint64_t ns);
// A pause of the driver: returns at the deadline on os_now_ns(), as soon
// after it as the OS can wake the process, never before.
void os_pause_until(uint64_t deadline_ns);

}  // namespace hosted

#endif
