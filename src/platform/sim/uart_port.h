// A 16550 behind one COM address of the simulated bus, with the one fault
// that no working UART shows but the driver must survive: a transmitter
// that stops emptying.
#ifndef QV715_SIM_UART_PORT_H
#define QV715_SIM_UART_PORT_H

#include <functional>

#include "platform/sim/port_bus.h"
#include "platform/sim/scripted_device.h"
#include "platform/sim/simulated_pc.h"
#include "platform/uart16550/uart16550.h"

namespace sim {

class UartPort : public PortDevice {
public:
    UartPort(uart::SerialLine& line, uart::TimeSource& time) : clock_(time), uart_(line, clock_) {}

    // The model itself, for setting a UART up before a run (untraced).
    uart::Uart16550& uart() { return uart_; }

    // Once `bytes` characters have been written to the transmit holding
    // register for the line (loop-back and divisor writes not counted), the
    // line status shows the holding and shift registers busy for good.
    void stall_transmitter_after(int bytes) { stall_after_ = bytes; }

    // Tells when the line's side next changes; without it the port's next
    // change is unknown and time is never moved on past it.
    void set_line_next_change(std::function<uint64_t(uint64_t)> next) { line_next_change_ = std::move(next); }

    uint8_t read(unsigned offset) override;
    void write(unsigned offset, uint8_t value) override;
    uint64_t next_change_ns(uint64_t now_ns) override;
    // A transmitter that has not stalled sends every byte it holds.
    void finish() override;

private:
    bool stalled() const { return stall_after_ >= 0 && line_writes_ >= stall_after_; }

    // The PC's time, which the port's own clock runs ahead of only to let
    // the transmitter finish after the program has ended.
    struct PortClock : uart::TimeSource {
        explicit PortClock(uart::TimeSource& pc_time) : pc(pc_time) {}
        uint64_t now_ns() override
        {
            const uint64_t t = pc.now_ns();
            return t > ahead_to ? t : ahead_to;
        }
        uart::TimeSource& pc;
        uint64_t ahead_to = 0;
    };

    PortClock clock_;
    uart::Uart16550 uart_;
    std::function<uint64_t(uint64_t)> line_next_change_;
    int stall_after_ = -1;
    int line_writes_ = 0;
};

// Puts a 16550 over `line` at COMn of the PC, on the PC's time.
UartPort& attach_uart(SimulatedPc& pc, int com_number, uart::SerialLine& line);
// The same over a scripted device, whose changes the port then knows ahead.
UartPort& attach_uart(SimulatedPc& pc, int com_number, ScriptedDevice& device);

}  // namespace sim

#endif
