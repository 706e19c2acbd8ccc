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

UartPort& attach_uart(SimulatedPc& pc, int com_number, uart::SerialLine& line)
{
    auto port = std::make_unique<UartPort>(line, pc.time());
    UartPort& ref = *port;
    pc.bus().attach(com_number, std::move(port));
    return ref;
}

}  // namespace sim
