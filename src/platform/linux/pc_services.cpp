// What the Linux program gives the hosted bus (platform/hosted/hosted_bus.cpp)
// when a port first has a line: the stop signals that must lower it, and
// timer slack to match the line's timed waits.
#include <sys/prctl.h>

#include "platform/hosted/os_services.h"
#include "platform/linux/abort_signals.h"

namespace hosted {

void os_line_opened()
{
    // The transmitter's pacing and the waits for the next tick are timed;
    // the kernel's default slack of 50 us would stretch each one.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    linux_os::catch_stop_signals();
}

}  // namespace hosted
