#include "platform/host/monotonic_time.h"

#include <cerrno>
#include <ctime>

namespace host {

static const uint64_t NS_PER_S = 1000000000u;
// A sleep ends some 60 to 150 us late (the wake-up); a pause wakes this much
// early and waits out the rest on the clock.
static const uint64_t WAKE_EARLY_NS = 200000u;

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

void pause_ns(uint64_t ns)
{
    const uint64_t until = monotonic_ns() + ns;
    if (ns > WAKE_EARLY_NS)
        sleep_ns(ns - WAKE_EARLY_NS);
    while (monotonic_ns() < until) {
    }
}

}  // namespace host
