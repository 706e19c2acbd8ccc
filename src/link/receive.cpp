#include "link/receive.h"

#include "link/driver_services.h"
#include "link/frames.h"
#include "link/serial_port.h"
#include "link/time_check.h"
#include "link/uart_access.h"
#include "hw/uart_regs.h"
#include "platform/pc.h"

// Reading the line status register clears its error bits, so every read of
// it in the frame is tested: the read that finds data ready carries the
// errors of the byte it announces (a parity or framing error, a break), the
// one after a byte those of the byte behind it, and one that finds no data
// an overrun that took the place of a byte already taken (with slow port
// accesses the byte after the STX can land on the STX during its pause).
static int line_error(uint8_t found_ready, uint8_t after_byte)
{
    return ((found_ready | after_byte) & UART_LSR_ERRORS) != 0;
}

// The wait of the STX and of each trailer byte: the clock and the time check
// first in every pass, then the status; the byte is taken into
// resposta_sts[i] 1 ms after data ready.  Returns the errors of every line
// status read of the wait, the one that found the byte included.
static uint8_t receive_after_pause(int i, int limit)
{
    const int32_t start = pc::clock();
    uint8_t errors = 0;
    for (;;) {
        if (time_exceeded(start, pc::clock(), limit))
            exchange_abort();
        const uint8_t retcode = serial_in(UART_LSR);
        errors = static_cast<uint8_t>(errors | (retcode & UART_LSR_ERRORS));
        if (retcode & UART_LSR_DR) {
            pc::delay(1);
            resposta_sts[i] = serial_in(UART_RX);
            return errors;
        }
    }
}

void rx_cod()
{
    const int timeoutpac = 3;
    const int timeoutack = 2;
    int i = 0;
    uint8_t rec;
    uint8_t retcode;
    int32_t start;
    uint8_t returncode[REPLY_BUFFER_SIZE];

    pc::disable();

    rec = serial_in(UART_LSR);
    if (rec & UART_LSR_ERRORS)
        exchange_abort();

    pc::bioscom(BIOS_COM_INIT, BIOS_COM_9600_8N1, port - 1);

    // Acknowledge: the first byte received must be 0x14.
    start = pc::clock();
    for (;;) {
        retcode = serial_in(UART_LSR);
        if (retcode & UART_LSR_DR) {
            pc::delay(1);
            rec = serial_in(UART_RX);
            if (rec == ACKNOWLEDGE)
                break;
            exchange_abort();
        }
        if (time_exceeded(start, pc::clock(), timeoutack))
            exchange_abort();
    }

    // The device raises CTS when its reply is ready.
    start = pc::clock();
    for (;;) {
        rec = serial_in(UART_MSR);
        if (rec & UART_MSR_CTS)
            break;
        if (time_exceeded(start, pc::clock(), timeout))
            exchange_abort();
    }

    // STX: the first byte of the reply frame, received without a line error.
    retcode = receive_after_pause(i, timeout);
    if (resposta_sts[i] != STX)
        exchange_abort();
    rec = serial_in(UART_LSR);
    if (line_error(retcode, rec))
        exchange_abort();

    // Body up to and including the first ETX, one limit for all of it.  Each
    // byte is taken at once: at 9600 baud the next one is about 1 ms behind.
    i = 1;
    start = pc::clock();
    for (;;) {
        if (time_exceeded(start, pc::clock(), timeoutpac))
            exchange_abort();
        retcode = serial_in(UART_LSR);
        if (retcode & UART_LSR_ERRORS)
            exchange_abort();
        if (retcode & UART_LSR_DR) {
            // A body that would leave no room for its ETX, the trailer and the
            // terminating zero is refused before anything lands past the buffer.
            if (i > REPLY_LAST_ETX_INDEX)
                exchange_abort();
            resposta_sts[i] = serial_in(UART_RX);
            rec = serial_in(UART_LSR);
            if (line_error(retcode, rec))
                exchange_abort();
            if (resposta_sts[i++] == ETX)
                break;
        }
    }

    // Trailer: two bytes, each with its own limit, never compared.
    const int i_bk = i;
    while (i < i_bk + REPLY_TRAILER_LENGTH) {
        retcode = receive_after_pause(i, timeout);
        i++;
        rec = serial_in(UART_LSR);
        if (line_error(retcode, rec))
            exchange_abort();
    }

    pc::enable();

    resposta_sts[i] = 0;
    extract_reply_data(resposta_sts, i, returncode);
    escreve_sts("00", reinterpret_cast<const char*>(returncode));
}
