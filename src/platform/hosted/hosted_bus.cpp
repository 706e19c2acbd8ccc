// The PC services of the hosted drivers that are the same on every OS: the
// bus.  Each COM address range has a 16550 model in front of a line (the OS
// policy of line_open.h), opened when the driver first touches one of its
// registers.  An address with no line behind it, or whose line cannot
// be opened, answers as an empty ISA address: reads give 0xFF and writes go
// nowhere.
//
// The bus is also where a polling driver waits (platform/bus_wait): a read
// of a status register that has stopped changing sleeps on the line until
// the model, the line or the tick clock can give a different answer.
#include <cstdlib>
#include <memory>
#include <string>

#include "hw/com_ports.h"
#include "hw/pc_timer.h"
#include "platform/bios_serial.h"
#include "platform/bus_wait/bus_port.h"
#include "platform/hosted/line_modem_lines.h"
#include "platform/hosted/line_open.h"
#include "platform/hosted/lock_wait.h"
#include "platform/hosted/os_services.h"
#include "platform/hosted/queued_line.h"
#include "platform/pc.h"
#include "platform/stop_clock/stop_clock.h"

namespace {

const uint8_t NOTHING_THERE = 0xFF;
const uint64_t NS_PER_MS = 1000000;

struct OsTime : uart::TimeSource {
    uint64_t now_ns() override { return hosted::os_now_ns(); }
};

OsTime time_source;  // outlives the ports below

// The tick clock's zero: its first reading, or the first wait that needs
// to know where its ticks fall, whichever comes first.
uint64_t clock_zero_ns()
{
    static const uint64_t zero = hosted::os_now_ns();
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
    std::string fault;                       // why there is no line, for the exchange log
    std::string waited;                      // how the run came by its line, until the log is told
    std::unique_ptr<hosted::LockFile> lock;  // before the port: let go only once the line has closed
    std::unique_ptr<buswait::BusPort> port;
    const hosted::QueuedLine* queued = nullptr;  // the line, when it is one; owned by the port
    bool modem_lines_shown = false;              // a device line whose modem calls work
    bool network = false;                        // a tcp: or rfc2217: line
};

ComPort com_ports[pc::COM_PORT_COUNT];

// The OS is told once that a port has its line, or waits for one.
void line_opened()
{
    static bool told = false;
    if (!told)
        hosted::os_line_opened();
    told = true;
}

// The target's line, waiting for it while another run holds it as long as
// QV715_LOCK_WAIT allows.  Stops are caught from the first wait on: a stop
// during it ends the run as the stop of any port run does.
std::unique_ptr<buswait::WaitingLine> open_line(const lines::LineTarget& target, ComPort& p)
{
    const uint64_t limit_ns = hosted::lock_wait_ns(std::getenv("QV715_LOCK_WAIT"));
    const hosted::OpenAttempt attempt = [&](std::string& fault, bool& held_by_another_run,
                                            uint64_t wait_until_ns) {
        hosted::LineOpening opening = hosted::open_line(target, wait_until_ns);
        fault = std::move(opening.fault);
        held_by_another_run = opening.held_by_another_run;
        p.lock = std::move(opening.lock);
        if (!opening.line && held_by_another_run && limit_ns > 0)
            line_opened();
        return std::move(opening.line);
    };
    const hosted::WaitClock clock{hosted::os_now_ns, hosted::os_sleep_ns, stop_clock::stop_requested};
    std::unique_ptr<buswait::WaitingLine> line =
        hosted::open_in_turn(attempt, limit_ns, clock, p.fault, p.waited);
    // A run stopped while it waited has a line with nothing behind it: why
    // is told once, with the UART found, not again with every cause.
    if (line && !p.fault.empty()) {
        p.waited = std::move(p.fault);
        p.fault.clear();
    }
    // Told once the port is found; a lock held by another run says it too.
    const std::string note = line ? hosted::lock_folder_note(target) : "";
    if (!note.empty())
        p.waited += (p.waited.empty() ? "" : "; ") + note;
    return line;
}

// The port answering at an I/O address, with the register's offset; null
// when no UART is there.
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
            const std::string variable = lines::com_variable(com_number);
            const auto target = hosted::com_line_target(com_number, std::getenv(variable.c_str()));
            std::unique_ptr<buswait::WaitingLine> line;
            if (target)
                line = open_line(*target, p);
            else
                p.fault = variable + " is not tcp:HOST:PORT or rfc2217:HOST:PORT";
            if (line) {
                p.queued = dynamic_cast<const hosted::QueuedLine*>(line.get());
                p.modem_lines_shown = line->has_modem_lines();
                p.network = target->kind != lines::LineTarget::Kind::device;
                p.port = std::make_unique<buswait::BusPort>(std::move(line), time_source, next_tick_ns);
                line_opened();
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
    if (p.queued != nullptr && p.queued->gone())
        p.fault = p.queued->why_gone();
    if (p.fault.empty() && !p.waited.empty()) {
        // Told once, when the UART is found.
        static std::string told;
        told = std::move(p.waited);
        p.waited.clear();
        return told.c_str();
    }
    return p.fault.empty() ? nullptr : p.fault.c_str();
}

}  // namespace pc

namespace hosted {

ModemLines com_line_modem_lines(int port_index)
{
    if (port_index < 0 || port_index >= pc::COM_PORT_COUNT || !com_ports[port_index].port)
        return ModemLines::no_line;
    const ComPort& p = com_ports[port_index];
    if (p.modem_lines_shown)
        return ModemLines::shown;
    return p.network ? ModemLines::as_reported : ModemLines::not_shown;
}

}  // namespace hosted

namespace pc {

const char* line_lock_file(int port_index)
{
    static std::string path;
    const int com_number = port_index + 1;
    const auto target =
        hosted::com_line_target(com_number, std::getenv(lines::com_variable(com_number).c_str()));
    if (!target)
        return nullptr;
    path = hosted::lock_path(*target);
    return path.empty() ? nullptr : path.c_str();
}

const char* line_end_note(int port_index)
{
    if (port_index < 0 || port_index >= COM_PORT_COUNT || !com_ports[port_index].lock)
        return nullptr;
    const char* path = line_lock_file(port_index);
    static std::string note;
    note = hosted::lock_lost_note(*com_ports[port_index].lock, path != nullptr ? path : "");
    return note.empty() ? nullptr : note.c_str();
}

// The PC's own rate, 1193182 / 65536 ticks a second, so that a limit lasts
// as many ticks, and as long, as under DOS.
int32_t clock()
{
    const uint64_t zero = clock_zero_ns();
    return stop_clock::reading(static_cast<int32_t>(pc_timer::ticks_at(hosted::os_now_ns() - zero)));
}

void delay(unsigned ms) { hosted::os_pause_until(hosted::os_now_ns() + static_cast<uint64_t>(ms) * NS_PER_MS); }

}  // namespace pc
