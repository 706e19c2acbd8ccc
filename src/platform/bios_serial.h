// The BIOS serial service INT 14h, for the platforms that have to provide it
// themselves (the hosted build and the simulated PC): the same register
// accesses that the PC's firmware makes, through pc::inportb / pc::outportb.
#ifndef QV715_PLATFORM_BIOS_SERIAL_H
#define QV715_PLATFORM_BIOS_SERIAL_H

#include <stdint.h>

// Function 0, initialise, on the UART at the port's standard address
// (hw/com_ports.h): bit rate from bits 7-5 of `abyte` (110 to 9600),
// parity, stop bits and word length from bits 4-0.  Leaves IER and MCR as
// they are.  Returns the line status in the high byte and the modem status
// in the low byte.  Other functions are not provided and return 0.
int bios_serial(int cmd, uint8_t abyte, int port_index);

#endif
