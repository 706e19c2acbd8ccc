// The TCP line's view of the null-modem protocol (platform/nullmodem): the
// UART's outputs become control bytes, and what the device sends becomes
// received characters and modem status.
#ifndef QV715_HOST_NULLMODEM_CODEC_H
#define QV715_HOST_NULLMODEM_CODEC_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/nullmodem/nullmodem.h"
#include "platform/uart16550/serial_line.h"

namespace host {

// The control byte pair for the given modem-control outputs and break.
void nullmodem_encode_control(bool rts, bool dtr, bool brk, uint8_t out[2]);

// Incoming bytes: data characters (and breaks, as 0x00 with BI and FE) go to
// the queue; the modem lines take effect at once, as wires do, whatever data
// is still waiting to be read.  An escape split across reads is kept.
class NullModemDecoder {
public:
    void feed(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out);

    // UART_MSR_CTS and UART_MSR_DSR as the last control byte set them;
    // both are off until the peer sends one.
    uint8_t modem_status() const { return modem_status_; }

private:
    nullmodem::Decoder stream_;
    uint8_t modem_status_ = 0;
};

}  // namespace host

#endif
