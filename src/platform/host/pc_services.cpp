// The PC services of the hosted driver.  Until lines are attached, no UART
// answers at any COM address: every port read gives 0xFF, as an empty ISA
// address does, and writes go nowhere.
#include "platform/bios_serial.h"
#include "platform/pc.h"

#include <ctime>

namespace pc {

uint8_t inportb(uint16_t) { return 0xFF; }
void outportb(uint16_t, uint8_t) {}

// A process of its own has nothing to shield from interrupts.
void disable() {}
void enable() {}

int bioscom(int cmd, uint8_t abyte, int port_index)
{
    return bios_serial(cmd, abyte, port_index);
}

static uint64_t monotonic_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int32_t clock()
{
    static const uint64_t started = monotonic_ns();
    // 18.2 ticks a second.
    return static_cast<int32_t>((monotonic_ns() - started) * 182 / 10 / 1000000000u);
}

void delay(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace pc
