#include "link/uart_access.h"

#include "hw/com_ports.h"
#include "platform/pc.h"

int port = 0;
// constexpr, so that the check below can read it at compile time; extern,
// so that it stays the one table that uart_access.h declares.
extern constexpr int com[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The driver keeps its own table of the port addresses; it must name the
// same UARTs that the firmware and the hosted and simulated buses use.
static constexpr bool com_is_the_standard_table()
{
    if (sizeof com / sizeof com[0] != pc::COM_PORT_COUNT)
        return false;
    for (int n = 0; n < pc::COM_PORT_COUNT; ++n)
        if (com[n] != pc::COM_PORT_BASE[n])
            return false;
    return true;
}
static_assert(com_is_the_standard_table(), "com lists the standard COM1 to COM4 addresses in order");

uint8_t serial_in(int offset) { return pc::inportb(static_cast<uint16_t>(com[port - 1] + offset)); }

void serial_out(int offset, uint8_t value)
{
    pc::outportb(static_cast<uint16_t>(com[port - 1] + offset), value);
}
