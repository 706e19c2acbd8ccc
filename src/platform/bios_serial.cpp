/*
 * Programs a UART's bit rate and line format by port writes, then returns its line and modem
 * status.
 */
#include "platform/bios_serial.h"

#include "hw/uart_regs.h"
#include "hw/com_ports.h"
#include "platform/pc.h"


// Divisors for the eight bit rates of the parameter byte.
static const uint16_t BIOS_DIVISOR[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

static const uint8_t BIOS_LINE_BITS = 0x1F;  // parity, stop bits, word length


int bios_serial(int cmd, uint8_t abyte, int port_index)
{
    if (cmd != 0 || port_index < 0 || port_index > 3)
        return 0;
    const uint16_t base = pc::COM_PORT_BASE[port_index];
    // For 0xE3 the top three bits give index 7, divisor 12; the low five leave 0x03, eight data
    // bits without parity.
    const uint16_t divisor = BIOS_DIVISOR[abyte >> 5];
    pc::outportb(static_cast<uint16_t>(base + UART_LCR), UART_LCR_DLAB);
    pc::outportb(static_cast<uint16_t>(base + UART_DLL), static_cast<uint8_t>(divisor & 0xFF));
    pc::outportb(static_cast<uint16_t>(base + UART_DLM), static_cast<uint8_t>(divisor >> 8));
    // The mask also clears DLAB, so offsets 0 and 1 stop addressing the divisor.
    pc::outportb(static_cast<uint16_t>(base + UART_LCR), static_cast<uint8_t>(abyte & BIOS_LINE_BITS));
    const uint8_t lsr = pc::inportb(static_cast<uint16_t>(base + UART_LSR));
    const uint8_t msr = pc::inportb(static_cast<uint16_t>(base + UART_MSR));
    return (lsr << 8) | msr;
}
