// Register map of the 8250 / 16450 / 16550 UART family, as offsets from the
// port's base address, and the bits of each register that have a use here.
#ifndef QV715_HW_UART_REGS_H
#define QV715_HW_UART_REGS_H

#include <stdint.h>

enum UartRegister : uint8_t {
    UART_RX = 0,   // receive buffer (read), DLAB off
    UART_TX = 0,   // transmit holding register (write), DLAB off
    UART_DLL = 0,  // divisor latch low byte, DLAB on
    UART_IER = 1,  // interrupt enable, DLAB off
    UART_DLM = 1,  // divisor latch high byte, DLAB on
    UART_IIR = 2,  // interrupt identification (read)
    UART_FCR = 2,  // FIFO control (write, 16550)
    UART_LCR = 3,  // line control
    UART_MCR = 4,  // modem control
    UART_LSR = 5,  // line status
    UART_MSR = 6,  // modem status
    UART_SCR = 7,  // scratch
};

// Line control
const uint8_t UART_LCR_WLEN_MASK = 0x03;  // word length - 5
const uint8_t UART_LCR_STOP = 0x04;       // 2 stop bits (1.5 at 5 bits)
const uint8_t UART_LCR_PARITY = 0x08;
const uint8_t UART_LCR_EPAR = 0x10;
const uint8_t UART_LCR_SPAR = 0x20;
const uint8_t UART_LCR_SBC = 0x40;   // send break
const uint8_t UART_LCR_DLAB = 0x80;  // divisor latch access

// Modem control
const uint8_t UART_MCR_DTR = 0x01;
const uint8_t UART_MCR_RTS = 0x02;
const uint8_t UART_MCR_OUT1 = 0x04;
const uint8_t UART_MCR_OUT2 = 0x08;
const uint8_t UART_MCR_LOOP = 0x10;
const uint8_t UART_MCR_UNUSED = 0xE0;  // bits 5-7: no function on these parts

// Line status
const uint8_t UART_LSR_DR = 0x01;     // data ready
const uint8_t UART_LSR_OE = 0x02;     // overrun error
const uint8_t UART_LSR_PE = 0x04;     // parity error
const uint8_t UART_LSR_FE = 0x08;     // framing error
const uint8_t UART_LSR_BI = 0x10;     // break interrupt
const uint8_t UART_LSR_THRE = 0x20;   // transmit holding register empty
const uint8_t UART_LSR_TEMT = 0x40;   // transmitter empty
const uint8_t UART_LSR_FIFOE = 0x80;  // error somewhere in the receive FIFO (16550)
const uint8_t UART_LSR_ERRORS = UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;

// Modem status
const uint8_t UART_MSR_DCTS = 0x01;
const uint8_t UART_MSR_DDSR = 0x02;
const uint8_t UART_MSR_TERI = 0x04;
const uint8_t UART_MSR_DDCD = 0x08;
const uint8_t UART_MSR_CTS = 0x10;
const uint8_t UART_MSR_DSR = 0x20;
const uint8_t UART_MSR_RI = 0x40;
const uint8_t UART_MSR_DCD = 0x80;
const uint8_t UART_MSR_DELTAS = 0x0F;

// FIFO control (16550)
const uint8_t UART_FCR_ENABLE = 0x01;
const uint8_t UART_FCR_CLEAR_RX = 0x02;
const uint8_t UART_FCR_CLEAR_TX = 0x04;
const int UART_RX_FIFO_DEPTH = 16;  // characters the 16550's receive FIFO holds

// Interrupt identification
const uint8_t UART_IIR_NO_INT = 0x01;
const uint8_t UART_IIR_FIFOS = 0xC0;  // both set while the FIFOs are enabled

// The UART's reference clock divided by 16: the bit rate at divisor 1.
const uint32_t UART_BASE_BAUD = 115200;

#endif
