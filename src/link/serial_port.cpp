/*
 * Brackets a port run and provides its failure exit. Starting goes on only if the probe finds a
 * UART, while stopping lowers both modem-control lines. A failed exchange logs its cause, stops
 * the port, reports "03" and ends the process.
 */
#include "link/serial_port.h"

#include "link/driver_services.h"
#include "link/probe.h"
#include "link/uart_access.h"
#include "hw/uart_regs.h"
#include "platform/pc.h"

// Lowering a line also clears bits 5 to 7 of the modem control register,
// which have no function; OUT1, OUT2 and loop-back stay as they are.
static void modem_control_line(uint8_t line, int cmd)
{
    const int modemcontrol = UART_MCR;
    uint8_t value = serial_in(modemcontrol);
    if (cmd)
        value = static_cast<uint8_t>(value | line);
    else
        value = static_cast<uint8_t>(value & ~(line | UART_MCR_UNUSED));
    serial_out(modemcontrol, value);
    log_modem_control(value);
}

void biosrts(int cmd) { modem_control_line(UART_MCR_RTS, cmd); }

void biosdtr(int cmd) { modem_control_line(UART_MCR_DTR, cmd); }

void start_com()
{
    if (!biosfetchcom()) {
        log_event(CAUSE_NO_UART, 0, static_cast<uint8_t>(port));
        escreve_sts("11", "Error port");
        log_finish();
        pc::process_exit(0);
    }
    log_event(LOG_UART_FOUND);
    pc::bioscom(BIOS_COM_INIT, BIOS_COM_9600_8N1, port - 1);
}

void stop_com()
{
    biosrts(0);
    biosdtr(0);
}

void exchange_abort()
{
    // The exchange runs with interrupts disabled, so they must come back on before the process
    // ends.
    pc::enable();
    stop_com();
    escreve_sts("03", " ");
    log_finish();
    pc::process_exit(0);
}

void abort_because(LogKind cause, uint16_t a, uint8_t b)
{
    // This must come first: exchange_abort() finishes the log and never returns.
    log_event(cause, a, b);
    exchange_abort();
}
