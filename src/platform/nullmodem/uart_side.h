// The UART's side of a null-modem line, whatever carries its bytes: which
// control byte the model's LCR and MCR call for, and what the peer's stream
// means to the receiver and the modem-status register.  The hosted TCP lines
// of Linux and Windows are each a socket around one of these.
#ifndef QV715_PLATFORM_NULLMODEM_UART_SIDE_H
#define QV715_PLATFORM_NULLMODEM_UART_SIDE_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/nullmodem/nullmodem.h"
#include "platform/uart16550/serial_line.h"

namespace nullmodem {

class UartSide {
public:
    // The break bit of `lcr`, and DTR and RTS of `mcr`: true when the lines
    // changed, and control() must go to the peer.
    bool set_break(uint8_t lcr);
    bool set_outputs(uint8_t mcr);
    // The control byte of the lines as they are now.
    Piece control() const;

    // Data characters (and breaks, as 0x00 with BI and FE) join `queue`; the
    // modem lines take effect at once, whatever data is still waiting.
    void decode(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& queue);
    // UART_MSR_CTS and UART_MSR_DSR as the last control byte set them; both
    // are off until the peer sends one.
    uint8_t modem_status() const { return modem_status_; }

private:
    Decoder decoder_;
    uint8_t modem_status_ = 0;
    DriverLines lines_;
};

}  // namespace nullmodem

#endif
