#include "platform/linux/monotonic_time.h"

#include <cerrno>
#include <ctime>

#include "platform/hosted/os_clock.h"

namespace linux_os {

static const uint64_t NS_PER_S = 1000000000u;

uint64_t monotonic_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * NS_PER_S + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_ns(uint64_t ns)
{
    timespec ts{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void sleep_until_ns(uint64_t deadline_ns)
{
    const timespec ts{static_cast<time_t>(deadline_ns / NS_PER_S), static_cast<long>(deadline_ns % NS_PER_S)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace linux_os

namespace hosted {

uint64_t os_now_ns() { return linux_os::monotonic_ns(); }

void os_sleep_ns(uint64_t ns) { linux_os::sleep_ns(ns); }

// An absolute timer, with the timer slack set low when the line opened: the
// wake-up comes some tens of microseconds after the deadline, with no CPU
// spent on the way.
void os_pause_until(uint64_t deadline_ns) { linux_os::sleep_until_ns(deadline_ns); }

}  // namespace hosted
