// The simulated PC's time: nanoseconds since power-on, moved on only by what
// the program does (port accesses, delays, clock readings), never by the
// host's own clock.  The UART model and the scripted device run on it too.
#ifndef QV715_SIM_VIRTUAL_TIME_H
#define QV715_SIM_VIRTUAL_TIME_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace sim {

constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t NS_PER_MS = 1000 * NS_PER_US;
constexpr uint64_t NS_PER_S = 1000 * NS_PER_MS;

// The PC's timer tick: channel 0 of the interval timer counts its
// 1193182 Hz input down from 65536, so the BIOS tick count advances
// 1193182 / 65536 = 18.2065 times a second.  The driver turns ticks into
// seconds by dividing by 18.2, as the real one does; the simulated PC keeps
// the true rate, so that a limit of "10 s" (182 ticks) lasts 9.996 s here
// exactly as it does on a PC.
constexpr uint64_t PIT_INPUT_HZ = 1193182;
constexpr uint64_t PIT_COUNTS_PER_TICK = 65536;

class VirtualTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return now_; }
    void advance(uint64_t ns) { now_ += ns; }
    void advance_to(uint64_t ns)
    {
        if (ns > now_)
            now_ = ns;
    }

    // The whole ticks that have passed by `ns`.
    static int64_t ticks_at(uint64_t ns);
    // The first nanosecond of tick `tick`.
    static uint64_t tick_start_ns(int64_t tick);

private:
    uint64_t now_ = 0;
};

}  // namespace sim

#endif
