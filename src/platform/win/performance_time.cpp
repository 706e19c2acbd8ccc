#include "platform/win/performance_time.h"

#include <windows.h>

namespace win {

namespace {

const uint64_t NS_PER_S = 1000000000u;
const uint64_t NS_PER_MS = 1000000u;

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

void sleep_ns(uint64_t ns)
{
    const uint64_t until = performance_ns() + ns;
    for (;;) {
        const uint64_t now = performance_ns();
        if (now >= until)
            return;
        // Rounded up: a wait never ends early.
        Sleep(static_cast<DWORD>((until - now + NS_PER_MS - 1) / NS_PER_MS));
    }
}

}  // namespace win
