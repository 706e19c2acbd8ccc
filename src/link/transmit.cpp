#include "link/transmit.h"

#include "link/driver_services.h"
#include "link/frames.h"
#include "link/serial_port.h"
#include "link/time_check.h"
#include "link/uart_access.h"
#include "hw/uart_regs.h"
#include "platform/pc.h"

// How long the transmit holding register may stay full before a byte.
static const int TRANSMIT_LIMIT_SECONDS = 10;

// Polls until the transmit holding register is empty.  The status is read
// before the clock, so a register found empty costs no clock reading.
static void transmit_wait(int32_t start, int byte_number)
{
    for (;;) {
        const uint8_t retcode = serial_in(UART_LSR);
        if (retcode & UART_LSR_THRE)
            return;
        const int32_t end = pc::clock();
        if (time_exceeded(start, end, TRANSMIT_LIMIT_SECONDS))
            abort_because(CAUSE_TRANSMITTER_STUCK, static_cast<uint16_t>(byte_number));
    }
}

// Bytes of the command frame given to the transmitter so far.
static int bytes_given;

// Each byte is timed from just before its own wait.
static void send_byte(uint8_t byte)
{
    const int32_t start = pc::clock();
    transmit_wait(start, bytes_given + 1);
    serial_out(UART_TX, byte);
    log_sent(byte);
    ++bytes_given;
}

void tx_cod()
{
    bytes_given = 0;
    pc::disable();
    biosdtr(1);
    biosrts(1);
    serial_out(UART_IER, 0x00);
    const uint8_t oldmod = serial_in(UART_MCR);
    serial_out(UART_MCR, static_cast<uint8_t>(oldmod | UART_MCR_DTR | UART_MCR_RTS));
    log_modem_control(static_cast<uint8_t>(oldmod | UART_MCR_DTR | UART_MCR_RTS));
    pc::bioscom(BIOS_COM_INIT, BIOS_COM_9600_8N1, port - 1);

    send_byte(STX);
    int l = 0;
    while (comand_cmd[l] != 0)
        l++;
    for (int i = 0; i < l; i++)
        send_byte(comand_cmd[i]);
    send_byte(ETX);
    calc_checksum();
    send_byte(chk_s[1]);
    send_byte(chk_s[0]);

    // The last byte must leave the holding register too.  A transmitter that
    // stops here would otherwise hold the PC with interrupts off for ever, so
    // this wait has the same limit as the others.
    transmit_wait(pc::clock(), bytes_given);
    pc::enable();
}
