// The UART's side of a null-modem line, whatever carries its bytes: which
// control byte the model's LCR and MCR call for, and what the peer's stream
// means to the receiver and the modem-status register.  The hosted TCP lines
// of Linux and Windows are each a socket around one of these.
#ifndef QV715_HOSTED_UART_SIDE_H
#define QV715_HOSTED_UART_SIDE_H

#include <cstddef>
#include <cstdint>
#include "platform/arrival_queue/arrival_queue.h"
#include "platform/nullmodem/nullmodem.h"

namespace nullmodem {

class UartSide {
public:
    // The break bit of `lcr`, and DTR and RTS of `mcr`: true when the lines
    // changed, and control() must go to the peer.
    bool set_break(uint8_t lcr);
    bool set_outputs(uint8_t mcr);
    // The control byte of the lines as they are now.
    Piece control() const;

    // Data characters (and breaks, as 0x00 with BI and FE) and each control
    // byte's UART_MSR_CTS and UART_MSR_DSR join `queue` in the stream's
    // order; both lines are off until the peer sends a control byte.
    void decode(const uint8_t* bytes, size_t count, arrival::ArrivalQueue& queue);

private:
    Decoder decoder_;
    DriverLines lines_;
};

}  // namespace nullmodem

#endif
