// Which UART a run talks to, and the one way its registers are reached.
// The probe and the port start, stop and modem-control lines all build on
// this, and on nothing of each other.
#ifndef QV715_LINK_UART_ACCESS_H
#define QV715_LINK_UART_ACCESS_H

#include <stdint.h>

// The selected port, 1 to 4; 0 until the entry point sets it.
extern int port;
// I/O base addresses of COM1 to COM4.
extern const int com[4];

// Every access to a register of the selected UART goes through these two:
// one 8-bit port read or write at com[port - 1] + offset.
uint8_t serial_in(int offset);
void serial_out(int offset, uint8_t value);

#endif
