// A 16550 behind one COM address of the simulated bus, with the one fault
// that no working UART shows but the driver must survive: a transmitter
// that stops emptying.
#ifndef QV715_SIM_UART_PORT_H
#define QV715_SIM_UART_PORT_H

#include "platform/sim/port_bus.h"
#include "platform/sim/simulated_pc.h"
#include "platform/uart16550/uart16550.h"

namespace sim {

class UartPort : public PortDevice {
public:
    UartPort(uart::SerialLine& line, uart::TimeSource& time) : uart_(line, time) {}

    // The model itself, for setting a UART up before a run (untraced).
    uart::Uart16550& uart() { return uart_; }

    // Once `bytes` characters have been written to the transmit holding
    // register for the line (loop-back and divisor writes not counted), the
    // line status shows the holding and shift registers busy for good.
    void stall_transmitter_after(int bytes) { stall_after_ = bytes; }

    uint8_t read(unsigned offset) override;
    void write(unsigned offset, uint8_t value) override;

private:
    bool stalled() const { return stall_after_ >= 0 && line_writes_ >= stall_after_; }

    uart::Uart16550 uart_;
    int stall_after_ = -1;
    int line_writes_ = 0;
};

// Puts a 16550 over `line` at COMn of the PC, on the PC's time.
UartPort& attach_uart(SimulatedPc& pc, int com_number, uart::SerialLine& line);

}  // namespace sim

#endif
