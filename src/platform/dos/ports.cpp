// The PC's I/O ports, the interrupt flag and the BIOS serial service.
#include "platform/bios_serial.h"
#include "hw/com_ports.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/tick_clock.h"
#include "platform/pc.h"

namespace {

// The BIOS's table of COM base addresses: a word a port, from COM1 on.
const uint16_t BIOS_COM_TABLE = 0x0000;

// INT 14h finds a port through the BIOS's table, which the power-on
// self-test fills with the UARTs it found; many machines leave COM3 and
// COM4 out, or list them elsewhere.  The driver talks to the standard
// address of its port, so the BIOS must mean that same UART.
bool bios_knows_standard_port(int port_index)
{
    if (port_index < 0 || port_index > 3)
        return true;  // the BIOS says no for itself
    const uint16_t listed =
        dos::far_read16(dos::BIOS_DATA_SEGMENT, static_cast<uint16_t>(BIOS_COM_TABLE + 2 * port_index));
    return listed == pc::COM_PORT_BASE[port_index];
}

}  // namespace

namespace pc {

uint8_t inportb(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

void outportb(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// The clock is read at once, and again before the enable: with interrupts
// off it alone counts the ticks the BIOS loses, and it must see all of that
// time, while the readings before and after may be far apart.
void disable()
{
    asm volatile("cli" : : : "memory");
    clock();
}
void enable()
{
    dos::clock_before_enable();
    asm volatile("sti" : : : "memory");
}

// INT 14h enables interrupts while it runs; its IRET gives the caller's
// interrupt flag back, so a caller under CLI is still under CLI after it.
// Where the BIOS would initialise another UART, or none, the same register
// accesses are made here on the port's own UART.
int bioscom(int cmd, uint8_t abyte, int port_index)
{
    // Any tick that comes after this is one the call did not let through.
    clock();
    if (cmd == 0 && !bios_knows_standard_port(port_index))
        return bios_serial(cmd, abyte, port_index);
    uint32_t ax = static_cast<uint32_t>((cmd & 0xFF) << 8 | abyte);
    asm volatile("int $0x14" : "+a"(ax) : "d"(static_cast<uint32_t>(port_index)) : "memory", "cc");
    return static_cast<int>(ax & 0xFFFF);
}

}  // namespace pc
