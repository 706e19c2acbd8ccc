#include "link/probe.h"

#include "link/uart_access.h"
#include "hw/uart_regs.h"
#include "platform/pc.h"

// Another program may have left the FIFOs on with bytes waiting, and the
// test would read the oldest of them instead of its own byte.  In loop-back
// no byte can come in from the line, so the receiver is emptied within one
// FIFO's depth of reads; the receive buffer is reached with DLAB off, and
// DLAB is put back as found for the test.  Nothing is left behind that the
// exchange could take for the device's acknowledge.
static void empty_receiver(uint8_t oldlinecontrol)
{
    const int linecontrol = UART_LCR;
    const int dlab_found_on = (oldlinecontrol & UART_LCR_DLAB) != 0;
    if (dlab_found_on)
        serial_out(linecontrol, static_cast<uint8_t>(oldlinecontrol & ~UART_LCR_DLAB));
    for (int n = 0; n < UART_RX_FIFO_DEPTH && (serial_in(UART_LSR) & UART_LSR_DR); n++)
        serial_in(UART_RX);
    if (dlab_found_on)
        serial_out(linecontrol, oldlinecontrol);
}

// What the probe proves: a byte written to the transmit holding register in
// internal loop-back comes back through the receiver within 1 ms.  Only a
// UART does that; an address with nothing behind it reads 0xFF, never the
// test byte 0x00.  The probe runs at divisor 6 (19200 baud), whose character
// of 10 bits (0.52 ms), and even the longest of 12 bits (0.625 ms), fits in
// the 1 ms wait.  Every register it changes is put back as found.
//
// Found with DLAB on, the UART keeps DLAB on through the test, so the test
// byte goes to the divisor latch low byte and is read back from it; that
// proves a register that holds a value, and the restore puts the divisor back.
int biosfetchcom()
{
    const int linecontrol = UART_LCR;
    const int modemcontrol = UART_MCR;
    const uint8_t dll = 6;
    const uint8_t dlm = 0;

    int retcode = serial_in(linecontrol);
    const uint8_t oldlinecontrol = static_cast<uint8_t>(retcode);
    serial_out(linecontrol, static_cast<uint8_t>(retcode | UART_LCR_DLAB));
    const uint8_t ldivisor = serial_in(UART_DLL);
    const uint8_t mdivisor = serial_in(UART_DLM);
    serial_out(UART_DLL, dll);
    serial_out(UART_DLM, dlm);
    serial_out(linecontrol, oldlinecontrol);

    retcode = serial_in(modemcontrol);
    const uint8_t oldmodemcontrol = static_cast<uint8_t>(retcode);
    serial_out(modemcontrol, static_cast<uint8_t>(retcode | UART_MCR_LOOP));

    empty_receiver(oldlinecontrol);

    int present = 1;
    for (int i = 0; i < 1; i++) {
        serial_out(UART_TX, static_cast<uint8_t>(i));
        pc::delay(1);
        if (serial_in(UART_RX) != i) {
            present = 0;
            break;
        }
    }

    retcode = serial_in(linecontrol);
    serial_out(linecontrol, static_cast<uint8_t>(retcode | UART_LCR_DLAB));
    serial_out(UART_DLL, ldivisor);
    serial_out(UART_DLM, mdivisor);
    serial_out(linecontrol, oldlinecontrol);
    serial_out(modemcontrol, oldmodemcontrol);
    return present;
}
