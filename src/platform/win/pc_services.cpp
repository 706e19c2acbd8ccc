// The PC services of the Windows build, the bus as in the Linux build: each
// COM address range has a 16550 model in front of a line (com_mapping.h),
// opened when the driver first touches one of its registers.  An address
// with no line behind it, or whose line cannot be opened, answers as an
// empty ISA address: reads give 0xFF and writes go nowhere.
//
// The bus is also where a polling driver waits (platform/bus_wait): a read
// of a status register that has stopped changing sleeps on the line until
// the model, the line or the tick clock can give a different answer.
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hw/com_ports.h"
#include "hw/pc_timer.h"
#include "platform/bios_serial.h"
#include "platform/bus_wait/bus_port.h"
#include "platform/pc.h"
#include "platform/stop_clock/stop_clock.h"
#include "platform/win/com_mapping.h"
#include "platform/win/console_stops.h"
#include "platform/win/performance_time.h"
#include "platform/win/socket_line.h"

namespace {

const uint8_t NOTHING_THERE = 0xFF;

// The driver's 1 ms pauses and the lines' waits are timed: the system timer
// runs at 1 ms while the program does (the default period is 15.6 ms).
struct TimerPeriod {
    static constexpr UINT PERIOD_MS = 1;
    TimerPeriod() { timeBeginPeriod(PERIOD_MS); }
    ~TimerPeriod() { timeEndPeriod(PERIOD_MS); }
};

TimerPeriod timer_period;
win::PerformanceTime time_source;  // outlives the ports below

// The tick clock's zero: its first reading, or the first wait that needs
// to know where its ticks fall, whichever comes first.
uint64_t clock_zero_ns()
{
    static const uint64_t zero = win::performance_ns();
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
    std::unique_ptr<buswait::BusPort> port;
    const win::SocketLine* socket = nullptr;  // the line, when it is a TCP peer; owned by the port
};

ComPort com_ports[pc::COM_PORT_COUNT];

buswait::BusPort* port_at(uint16_t address, unsigned& offset)
{
    for (int n = 0; n < pc::COM_PORT_COUNT; ++n) {
        const uint16_t base = pc::COM_PORT_BASE[n];
        if (address < base || address >= base + pc::UART_REGISTER_COUNT)
            continue;
        ComPort& p = com_ports[n];
        if (!p.looked_up) {
            p.looked_up = true;
            const int com_number = n + 1;
            const auto target =
                win::com_line_target(com_number, std::getenv(lines::com_variable(com_number).c_str()));
            std::unique_ptr<buswait::WaitingLine> line;
            if (target)
                line = win::open_line(*target, &p.fault);
            else
                p.fault = lines::com_variable(com_number) + " is not tcp:HOST:PORT or rfc2217:HOST:PORT";
            p.socket = dynamic_cast<const win::SocketLine*>(line.get());
            if (line) {
                p.port = std::make_unique<buswait::BusPort>(std::move(line), time_source, next_tick_ns);
                win::catch_console_stops();  // from now on a stop must lower the line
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
    buswait::BusPort* p = port_at(port, offset);
    return p != nullptr ? p->read(offset) : NOTHING_THERE;
}

void outportb(uint16_t port, uint8_t value)
{
    unsigned offset = 0;
    if (buswait::BusPort* p = port_at(port, offset))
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
    if (p.socket != nullptr && p.socket->gone())
        p.fault = p.socket->why_gone();
    return p.fault.empty() ? nullptr : p.fault.c_str();
}

// The PC's own rate, 1193182 / 65536 ticks a second, as in the Linux build.
int32_t clock()
{
    return stop_clock::reading(
        static_cast<int32_t>(pc_timer::ticks_at(win::performance_ns() - clock_zero_ns())));
}

void delay(unsigned ms) { win::sleep_ns(static_cast<uint64_t>(ms) * 1000000u); }

}  // namespace pc
