// The selected port's UART, its modem-control lines, and the port start and
// stop that bracket a port run.
#ifndef QV715_LINK_SERIAL_PORT_H
#define QV715_LINK_SERIAL_PORT_H

#include <stdint.h>

#include "link/exchange_log.h"
#include "link/uart_access.h"  // port, com and the register access

// BIOS INT 14h function 0 parameter byte: 9600 baud, no parity, 1 stop bit,
// 8 data bits (bits 7-5 = 111, 4-3 = 00, 2 = 0, 1-0 = 11).
const uint8_t BIOS_COM_9600_8N1 = 0xE3;
const int BIOS_COM_INIT = 0;

void biosrts(int cmd);  // 1 raises RTS, 0 lowers it
void biosdtr(int cmd);  // 1 raises DTR, 0 lowers it

void start_com();  // probe the port, then set 9600 8N1; "11" if absent
void stop_com();   // RTS off, then DTR off

// The failure exit of sending and receiving: interrupts on, port stopped,
// status "03", process ended.
[[noreturn]] void exchange_abort();

// The exchange abort, its cause logged first (see link/exchange_log.h).
[[noreturn]] void abort_because(LogKind cause, uint16_t a = 0, uint8_t b = 0);

#endif
