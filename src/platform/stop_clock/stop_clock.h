// How a hosted run that is told to stop (a signal on Linux, a console event
// on Windows) ends as a failed exchange does rather than with its line left
// as it was.  The platform's handler only notes the stop; from then on
// every reading of the tick clock is a day after the one before, so the
// wait in progress, and any wait begun after it, runs out at its next time
// check.  The driver then does what it does whenever its time runs out:
// interrupts on, RTS and then DTR lowered, status "03", process end, at
// which the lines close.  A stop that comes while no wait is left (the
// status "00" being written) changes nothing: the run is ending as it should.
#ifndef QV715_PLATFORM_STOP_CLOCK_H
#define QV715_PLATFORM_STOP_CLOCK_H

#include <cstdint>

namespace stop_clock {

// Notes the stop.  Safe in a signal handler and from any thread.
void request_stop();
bool stop_requested();

// The tick clock's reading as it is, or, once a stop has been requested, a
// day later than the reading before it.
int32_t reading(int32_t ticks);

}  // namespace stop_clock

#endif
