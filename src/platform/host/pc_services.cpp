// The PC services of the hosted driver.  Each COM address range has a 16550
// model in front of a real line (see com_mapping.h), opened when the driver
// first touches one of its registers.  An address with no line behind it,
// or whose line cannot be opened, answers as an empty ISA address: reads
// give 0xFF and writes go nowhere.
//
// The bus is also where a polling driver waits (port_wait.h): a read of a
// status register that has stopped changing sleeps on the line until the
// model, the line or the tick clock can give a different answer.
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/prctl.h>

#include "hw/com_ports.h"
#include "hw/pc_timer.h"
#include "platform/bios_serial.h"
#include "platform/host/abort_signals.h"
#include "platform/host/com_mapping.h"
#include "platform/host/monotonic_time.h"
#include "platform/host/port_wait.h"
#include "platform/pc.h"
#include "platform/stop_clock/stop_clock.h"

namespace {

const uint8_t NOTHING_THERE = 0xFF;

host::MonotonicTime time_source;  // outlives the ports below

// The tick clock's zero: its first reading, or the first wait that needs
// to know where its ticks fall, whichever comes first.
uint64_t clock_zero_ns()
{
    static const uint64_t zero = host::monotonic_ns();
    return zero;
}

// When clock() next moves on, as seen at now_ns.
uint64_t next_tick_ns(uint64_t now_ns)
{
    const uint64_t zero = clock_zero_ns();
    const uint64_t elapsed = now_ns > zero ? now_ns - zero : 0;
    return zero + pc_timer::tick_start_ns(pc_timer::ticks_at(elapsed) + 1);
}

struct ComPort {
    bool looked_up = false;
    std::string fault;  // why there is no line, for the exchange log
    std::unique_ptr<host::BusPort> port;
    const host::BufferedLine* line = nullptr;  // owned by the port
};

ComPort com_ports[pc::COM_PORT_COUNT];

// The port answering at an I/O address, with the register's offset; null
// when no UART is there.
host::BusPort* port_at(uint16_t address, unsigned& offset)
{
    for (int n = 0; n < pc::COM_PORT_COUNT; ++n) {
        const uint16_t base = pc::COM_PORT_BASE[n];
        if (address < base || address >= base + pc::UART_REGISTER_COUNT)
            continue;
        ComPort& p = com_ports[n];
        if (!p.looked_up) {
            p.looked_up = true;
            // The transmitter's pacing and the waits for the next tick are
            // timed; the kernel's default slack of 50 us would stretch each one.
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            const int com_number = n + 1;
            const auto target =
                host::com_line_target(com_number, std::getenv(host::com_variable(com_number).c_str()));
            std::unique_ptr<host::BufferedLine> line;
            if (target)
                line = host::open_line(*target, &p.fault);
            else
                p.fault = host::com_variable(com_number) + " is not tcp:HOST:PORT or rfc2217:HOST:PORT";
            if (line) {
                p.line = line.get();
                p.port = std::make_unique<host::BusPort>(std::move(line), time_source, next_tick_ns);
                host::catch_stop_signals();  // from now on a stop must lower the line
            }
        }
        offset = address - base;
        return p.port.get();
    }
    return nullptr;
}

}  // namespace

namespace pc {

uint8_t inportb(uint16_t port)
{
    unsigned offset = 0;
    host::BusPort* p = port_at(port, offset);
    return p != nullptr ? p->read(offset) : NOTHING_THERE;
}

void outportb(uint16_t port, uint8_t value)
{
    unsigned offset = 0;
    if (host::BusPort* p = port_at(port, offset))
        p->write(offset, value);
}

// A process of its own has nothing to shield from interrupts.
void disable() {}
void enable() {}

int bioscom(int cmd, uint8_t abyte, int port_index) { return bios_serial(cmd, abyte, port_index); }

const char* line_fault(int port_index)
{
    if (port_index < 0 || port_index >= COM_PORT_COUNT)
        return nullptr;
    ComPort& p = com_ports[port_index];
    if (p.line != nullptr && p.line->gone())
        p.fault = "the line closed";
    return p.fault.empty() ? nullptr : p.fault.c_str();
}

// The PC's own rate, 1193182 / 65536 ticks a second, so that a limit lasts
// as many ticks, and as long, as under DOS.
int32_t clock()
{
    const uint64_t zero = clock_zero_ns();
    return stop_clock::reading(static_cast<int32_t>(pc_timer::ticks_at(host::monotonic_ns() - zero)));
}

void delay(unsigned ms) { host::pause_ns(static_cast<uint64_t>(ms) * 1000000u); }

}  // namespace pc
