// The null-modem byte protocol of a serial line carried over TCP, in its
// non-transparent form: 0xFF escapes.  0xFF 0xFF is a data byte 0xFF; 0xFF c
// is a control byte c.  Towards the device c carries RTS (bit 0), DTR (bit 1)
// and break (bit 2); from it, CTS (bit 0), DSR (bit 1) and break (bit 2).
#ifndef QV715_HOST_NULLMODEM_CODEC_H
#define QV715_HOST_NULLMODEM_CODEC_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/uart16550/serial_line.h"

namespace host {

const uint8_t NULLMODEM_ESCAPE = 0xFF;
const uint8_t NULLMODEM_RTS = 0x01;
const uint8_t NULLMODEM_DTR = 0x02;
const uint8_t NULLMODEM_BREAK = 0x04;
const uint8_t NULLMODEM_CTS = 0x01;
const uint8_t NULLMODEM_DSR = 0x02;

// The escaped form of one data byte: one or two bytes, written in one piece
// so that a peer never sees an escape alone at the end of what it has read.
size_t nullmodem_encode_data(uint8_t byte, uint8_t out[2]);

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
    bool after_escape_ = false;
    uint8_t modem_status_ = 0;
};

}  // namespace host

#endif
