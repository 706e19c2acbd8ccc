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

// The line status read after the reply's last byte: a parity or framing
// error or a break there is that of the byte behind it, which is no part of
// the reply (a device that turns its transmitter off after replying sends a
// break).  An overrun still counts: without FIFOs it means the byte behind
// landed on the last one before it was read.
static uint8_t after_last_byte(uint8_t after_byte)
{
    return static_cast<uint8_t>(after_byte & UART_LSR_OE);
}

// Ends the exchange on a line error of reply byte `byte_number` (the STX is
// byte 1), read by `found_ready`, or of the one behind it.
static void check_line(int byte_number, uint8_t found_ready, uint8_t after_byte)
{
    if (line_error(found_ready, after_byte))
        abort_because(CAUSE_LINE_ERROR,
                      static_cast<uint16_t>(byte_number + ((found_ready & UART_LSR_ERRORS) == 0)),
                      found_ready | after_byte);
}

// The wait of the STX and of each trailer byte: the clock and the time check
// first in every pass, then the status; the byte is taken into
// resposta_sts[i] 1 ms after data ready.  Returns the errors of every line
// status read of the wait, the one that found the byte included.
static uint8_t receive_after_pause(int i, int limit, LogKind late, uint16_t late_number)
{
    const int32_t start = pc::clock();
    uint8_t errors = 0;
    for (;;) {
        if (time_exceeded(start, pc::clock(), limit))
            abort_because(late, late_number, static_cast<uint8_t>(limit));
        const uint8_t retcode = serial_in(UART_LSR);
        errors = static_cast<uint8_t>(errors | (retcode & UART_LSR_ERRORS));
        if (retcode & UART_LSR_DR) {
            pc::delay(1);
            resposta_sts[i] = serial_in(UART_RX);
            log_received(resposta_sts[i]);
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
        abort_because(CAUSE_ERROR_PENDING, 0, rec);

    pc::bioscom(BIOS_COM_INIT, BIOS_COM_9600_8N1, port - 1);

    // Acknowledge: the first byte received must be 0x14.
    start = pc::clock();
    for (;;) {
        retcode = serial_in(UART_LSR);
        if (retcode & UART_LSR_DR) {
            pc::delay(1);
            rec = serial_in(UART_RX);
            log_received(rec);
            if (rec == ACKNOWLEDGE)
                break;
            // A device that sends no acknowledge goes on with its reply.
            abort_because(rec == STX ? CAUSE_STX_FOR_ACKNOWLEDGE : CAUSE_WRONG_ACKNOWLEDGE, 0, rec);
        }
        if (time_exceeded(start, pc::clock(), timeoutack))
            abort_because(CAUSE_NO_ACKNOWLEDGE);
    }

    // The device raises CTS when its reply is ready.
    start = pc::clock();
    for (;;) {
        rec = serial_in(UART_MSR);
        log_modem_status(rec);
        if (rec & UART_MSR_CTS)
            break;
        if (time_exceeded(start, pc::clock(), timeout))
            abort_because(CAUSE_NO_CTS, static_cast<uint16_t>(timeout));
    }

    // STX: the first byte of the reply frame, received without a line error.
    retcode = receive_after_pause(i, timeout, CAUSE_NO_REPLY_FRAME, static_cast<uint16_t>(timeout));
    if (resposta_sts[i] != STX)
        abort_because(CAUSE_NOT_STX, 0, resposta_sts[i]);
    rec = serial_in(UART_LSR);
    check_line(1, retcode, rec);

    // Body up to and including the first ETX, one limit for all of it.  Each
    // byte is taken at once: at 9600 baud the next one is about 1 ms behind.
    i = 1;
    start = pc::clock();
    for (;;) {
        if (time_exceeded(start, pc::clock(), timeoutpac))
            abort_because(CAUSE_BODY_INCOMPLETE, static_cast<uint16_t>(i));
        retcode = serial_in(UART_LSR);
        if (retcode & UART_LSR_ERRORS)
            abort_because(CAUSE_LINE_ERROR, static_cast<uint16_t>(i + 1), retcode);
        if (retcode & UART_LSR_DR) {
            // A body that would leave no room for its ETX, the trailer and the
            // terminating zero is refused before anything lands past the buffer.
            if (i > REPLY_LAST_ETX_INDEX)
                abort_because(CAUSE_BODY_TOO_LONG);
            resposta_sts[i] = serial_in(UART_RX);
            log_received(resposta_sts[i]);
            rec = serial_in(UART_LSR);
            check_line(i + 1, retcode, rec);
            if (resposta_sts[i++] == ETX)
                break;
        }
    }

    // Trailer: two bytes, each with its own limit, never compared.
    const int i_bk = i;
    while (i < i_bk + REPLY_TRAILER_LENGTH) {
        retcode = receive_after_pause(i, timeout, CAUSE_NO_TRAILER_BYTE, static_cast<uint16_t>(i - i_bk + 1));
        i++;
        rec = serial_in(UART_LSR);
        if (i == i_bk + REPLY_TRAILER_LENGTH)
            rec = after_last_byte(rec);
        check_line(i, retcode, rec);
    }

    pc::enable();

    resposta_sts[i] = 0;
    extract_reply_data(resposta_sts, i, returncode);
    escreve_sts("00", reinterpret_cast<const char*>(returncode));
}
