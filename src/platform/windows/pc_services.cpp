// What the Windows program gives the hosted bus
// (platform/hosted/hosted_bus.cpp): the performance counter, the COM ports'
// lines (com_mapping.h), and the console stops that must lower them.
#include <windows.h>
#include <mmsystem.h>

#include "platform/hosted/os_services.h"
#include "platform/windows/com_mapping.h"
#include "platform/windows/console_stops.h"
#include "platform/windows/performance_time.h"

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

uint64_t os_now_ns() { return win::performance_ns(); }

void os_sleep_ns(uint64_t ns) { win::sleep_ns(ns); }

// The waitable timer ends a sleep some 60 to 150 us late (more where the
// system has no high-resolution timer): a pause wakes this much early and
// waits out the rest on the counter.
void os_pause_until(uint64_t deadline_ns)
{
    const uint64_t WAKE_EARLY_NS = 200000;
    const uint64_t now = win::performance_ns();
    if (deadline_ns > now + WAKE_EARLY_NS)
        win::sleep_ns(deadline_ns - now - WAKE_EARLY_NS);
    while (win::performance_ns() < deadline_ns) {
    }
}

std::optional<lines::LineTarget> os_com_line_target(int com_number, const char* setting)
{
    return win::com_line_target(com_number, setting);
}

std::unique_ptr<buswait::WaitingLine> os_open_line(const lines::LineTarget& target, std::string& fault,
                                                   bool& held_by_another_run)
{
    return win::open_line(target, &fault, &held_by_another_run);
}

std::string os_lock_path(const lines::LineTarget& target) { return win::lock_path(target); }

void os_line_opened() { win::catch_console_stops(); }

}  // namespace hosted
