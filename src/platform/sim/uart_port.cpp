#include "platform/sim/uart_port.h"

#include "hw/uart_regs.h"

namespace sim {

uint8_t UartPort::read(unsigned offset)
{
    uint8_t value = uart_.read(offset);
    if (offset == UART_LSR && stalled())
        value = static_cast<uint8_t>(value & ~(UART_LSR_THRE | UART_LSR_TEMT));
    return value;
}

void UartPort::write(unsigned offset, uint8_t value)
{
    if (offset == UART_TX) {
        // LCR and MCR reads have no side effects.
        const bool dlab = (uart_.read(UART_LCR) & UART_LCR_DLAB) != 0;
        const bool loop = (uart_.read(UART_MCR) & UART_MCR_LOOP) != 0;
        if (!dlab && !loop)
            ++line_writes_;
    }
    uart_.write(offset, value);
}

uint64_t UartPort::next_change_ns(uint64_t now_ns)
{
    if (!line_next_change_)
        return now_ns;
    const uint64_t line = line_next_change_(now_ns);
    const uint64_t transmitter = uart_.next_change_ns();
    return line < transmitter ? line : transmitter;
}

void UartPort::finish()
{
    if (stalled())
        return;
    // Each read of the scratch register (no side effect of its own) brings
    // the model up to the port's clock, which hands the line every character
    // finished by then.
    for (uint64_t done = uart_.next_change_ns(); done != uart::Uart16550::NO_CHANGE;
         done = uart_.next_change_ns()) {
        clock_.ahead_to = done;
        uart_.read(UART_SCR);
    }
}

UartPort& attach_uart(SimulatedPc& pc, int com_number, uart::SerialLine& line)
{
    auto port = std::make_unique<UartPort>(line, pc.time());
    UartPort& ref = *port;
    pc.bus().attach(com_number, std::move(port));
    return ref;
}

UartPort& attach_uart(SimulatedPc& pc, int com_number, ScriptedDevice& device)
{
    UartPort& port = attach_uart(pc, com_number, static_cast<uart::SerialLine&>(device));
    port.set_line_next_change([&device](uint64_t now_ns) { return device.next_change_ns(now_ns); });
    return port;
}

}  // namespace sim
