// Where a PC's serial ports answer: the standard I/O base addresses of COM1
// to COM4, each a UART of eight registers.  The firmware looks there, and the
// hosted and simulated buses put their UARTs there.
#ifndef QV715_HW_COM_PORTS_H
#define QV715_HW_COM_PORTS_H

#include <stdint.h>

namespace pc {

const int COM_PORT_COUNT = 4;
constexpr uint16_t COM_PORT_BASE[COM_PORT_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint16_t UART_REGISTER_COUNT = 8;

}  // namespace pc

#endif
