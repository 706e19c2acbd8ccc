// What the Linux program gives the hosted bus (platform/hosted/hosted_bus.cpp):
// CLOCK_MONOTONIC, the COM ports' lines (com_mapping.h), and the stop
// signals that must lower them.
#include <sys/prctl.h>

#include "platform/hosted/os_services.h"
#include "platform/linux/abort_signals.h"
#include "platform/linux/com_mapping.h"
#include "platform/linux/monotonic_time.h"

namespace hosted {

uint64_t os_now_ns() { return linux_os::monotonic_ns(); }

void os_sleep_ns(uint64_t ns) { linux_os::sleep_ns(ns); }

// An absolute timer, with the timer slack set low (below): the wake-up
// comes some tens of microseconds after the deadline, with no CPU spent on
// the way.
void os_pause_until(uint64_t deadline_ns) { linux_os::sleep_until_ns(deadline_ns); }

std::optional<lines::LineTarget> os_com_line_target(int com_number, const char* setting)
{
    // The transmitter's pacing and the waits for the next tick are timed;
    // the kernel's default slack of 50 us would stretch each one.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return linux_os::com_line_target(com_number, setting);
}

std::unique_ptr<buswait::WaitingLine> os_open_line(const lines::LineTarget& target, std::string& fault,
                                                   bool& held_by_another_run)
{
    return linux_os::open_line(target, &fault, &held_by_another_run);
}

std::string os_lock_path(const lines::LineTarget& target) { return linux_os::lock_path(target); }

void os_line_opened() { linux_os::catch_stop_signals(); }

}  // namespace hosted
