// The PC's I/O ports, the interrupt flag and the BIOS serial service.
#include "platform/pc.h"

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

void disable() { asm volatile("cli" : : : "memory"); }
void enable() { asm volatile("sti" : : : "memory"); }

// INT 14h enables interrupts while it runs; its IRET gives the caller's
// interrupt flag back, so a caller under CLI is still under CLI after it.
int bioscom(int cmd, uint8_t abyte, int port_index)
{
    uint32_t ax = static_cast<uint32_t>((cmd & 0xFF) << 8 | abyte);
    asm volatile("int $0x14"
                 : "+a"(ax)
                 : "d"(static_cast<uint32_t>(port_index))
                 : "memory", "cc");
    return static_cast<int>(ax & 0xFFFF);
}

}  // namespace pc
