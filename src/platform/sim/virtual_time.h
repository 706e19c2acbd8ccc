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

class VirtualTime : public uart::TimeSource {
public:
    uint64_t now_ns() override { return now_; }
    void advance(uint64_t ns) { now_ += ns; }
    void advance_to(uint64_t ns)
    {
        if (ns > now_)
            now_ = ns;
    }

    // The whole ticks of the PC's timer (hw/pc_timer.h) that have passed by
    // `ns`, counted from power-on, which the simulated PC puts on a tick.
    static int64_t ticks_at(uint64_t ns);
    // The first nanosecond of tick `tick`.
    static uint64_t tick_start_ns(int64_t tick);

private:
    uint64_t now_ = 0;
};

}  // namespace sim

#endif
