#include "platform/windows/performance_time.h"

#include <windows.h>

#include "platform/hosted/os_clock.h"

namespace win {

namespace {

const uint64_t NS_PER_S = 1000000000u;
const uint64_t NS_PER_MS = 1000000u;
const uint64_t NS_PER_FILETIME_UNIT = 100;

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// One timer for every wait of the process (it has a single thread).  A
// high-resolution timer ends a wait within microseconds, as the transmitter's
// pacing needs; where the system has none, a plain one at the 1 ms period.
HANDLE wait_timer()
{
    static const HANDLE timer = [] {
        HANDLE t =
            CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        return t != nullptr ? t : CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }();
    return timer;
}

uint64_t counter_frequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
}

}  // namespace

uint64_t performance_ns()
{
    static const uint64_t frequency = counter_frequency();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t count = static_cast<uint64_t>(c.QuadPart);
    // In two parts, so that the product cannot overflow.
    return count / frequency * NS_PER_S + count % frequency * NS_PER_S / frequency;
}

bool wait_on(HANDLE handle, uint64_t max_ns)
{
    if (max_ns == 0)
        return handle != nullptr && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    HANDLE timer = wait_timer();
    LARGE_INTEGER due;
    // Relative, in 100 ns units, rounded up: the wait never ends early.
    due.QuadPart = -static_cast<LONGLONG>((max_ns + NS_PER_FILETIME_UNIT - 1) / NS_PER_FILETIME_UNIT);
    if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        const DWORD ms = static_cast<DWORD>((max_ns + NS_PER_MS - 1) / NS_PER_MS);
        return handle != nullptr ? WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 : (Sleep(ms), false);
    }
    if (handle == nullptr) {
        WaitForSingleObject(timer, INFINITE);
        return false;
    }
    const HANDLE both[2] = {handle, timer};
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0)
        CancelWaitableTimer(timer);
    return woke == WAIT_OBJECT_0;
}

void sleep_ns(uint64_t ns) { wait_on(nullptr, ns); }

}  // namespace win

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

}  // namespace hosted
