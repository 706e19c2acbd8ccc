// The PC services of the hosted driver.  Each COM address range has a 16550
// model in front of a real line (see com_mapping.h), opened when the driver
// first touches one of its registers.  An address with no line behind it,
// or whose line cannot be opened, answers as an empty ISA address: reads
// give 0xFF and writes go nowhere.
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>

#include "platform/bios_serial.h"
#include "hw/com_ports.h"
#include "platform/host/abort_signals.h"
#include "platform/host/com_mapping.h"
#include "platform/host/monotonic_time.h"
#include "platform/pc.h"
#include "platform/pc_ticks.h"
#include "platform/uart16550/uart16550.h"

namespace {

const uint8_t NOTHING_THERE = 0xFF;

host::MonotonicTime time_source;  // outlives the ports below

struct ComPort {
    bool looked_up = false;
    std::unique_ptr<uart::SerialLine> line;
    std::unique_ptr<uart::Uart16550> uart;  // destroyed before its line
};

ComPort com_ports[pc::COM_PORT_COUNT];

// The UART answering at an I/O address, with the register's offset; null when
// there is none.
uart::Uart16550* uart_at(uint16_t address, unsigned& offset)
{
    for (int n = 0; n < pc::COM_PORT_COUNT; ++n) {
        const uint16_t base = pc::COM_PORT_BASE[n];
        if (address < base || address >= base + pc::UART_REGISTER_COUNT)
            continue;
        ComPort& p = com_ports[n];
        if (!p.looked_up) {
            p.looked_up = true;
            // The transmitter's pacing and the 1 ms pauses are timed waits;
            // the kernel's default slack of 50 us would stretch each one.
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            const int com_number = n + 1;
            const auto target =
                host::com_line_target(com_number, std::getenv(host::com_variable(com_number).c_str()));
            if (target)
                p.line = host::open_line(*target);
            if (p.line) {
                p.uart = std::make_unique<uart::Uart16550>(*p.line, time_source);
                host::catch_stop_signals();  // from now on a stop must lower the line
            }
        }
        offset = address - base;
        return p.uart.get();
    }
    return nullptr;
}

}  // namespace

namespace pc {

uint8_t inportb(uint16_t port)
{
    unsigned offset = 0;
    uart::Uart16550* u = uart_at(port, offset);
    return u != nullptr ? u->read(offset) : NOTHING_THERE;
}

void outportb(uint16_t port, uint8_t value)
{
    unsigned offset = 0;
    if (uart::Uart16550* u = uart_at(port, offset))
        u->write(offset, value);
}

// A process of its own has nothing to shield from interrupts.
void disable() {}
void enable() {}

int bioscom(int cmd, uint8_t abyte, int port_index) { return bios_serial(cmd, abyte, port_index); }

int32_t clock()
{
    static const uint64_t started = host::monotonic_ns();
    return host::ticks_unless_stopped(ticks_from_ns(host::monotonic_ns() - started));
}

void delay(unsigned ms) { host::sleep_ns(static_cast<uint64_t>(ms) * 1000000u); }

}  // namespace pc
