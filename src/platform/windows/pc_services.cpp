// What the Windows program gives the hosted bus
// (platform/hosted/hosted_bus.cpp): the 1 ms system timer its waits need,
// and the console stops that must lower a port's line.
#include <windows.h>
#include <mmsystem.h>

#include "platform/hosted/os_services.h"
#include "platform/windows/console_stops.h"

namespace {

// The driver's 1 ms pauses and the lines' waits are timed: the system timer
// runs at 1 ms while the program does (the default period is 15.6 ms).
struct TimerPeriod {
    static constexpr UINT PERIOD_MS = 1;
    TimerPeriod() { timeBeginPeriod(PERIOD_MS); }
    ~TimerPeriod() { timeEndPeriod(PERIOD_MS); }
};

TimerPeriod timer_period;

}  // namespace

namespace hosted {

void os_line_opened() { win::catch_console_stops(); }

}  // namespace hosted
