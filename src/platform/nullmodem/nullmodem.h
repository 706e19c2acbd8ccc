// The null-modem byte protocol that carries a serial line over TCP, in its
// non-transparent form, as both ends speak it: the hosted driver's TCP line
// and the device simulator.
//
//   0xFF 0xFF   a data byte 0xFF
//   0xFF c      a control byte c: the modem lines of the sender
//   other       a data byte
//
// Towards the device c carries RTS (bit 0), DTR (bit 1) and break (bit 2);
// from it, CTS (bit 0), DSR (bit 1) and break (bit 2).  The receiving end
// sets both of its lines from every control byte.
#ifndef QV715_PLATFORM_NULLMODEM_H
#define QV715_PLATFORM_NULLMODEM_H

#include <cstddef>
#include <cstdint>

namespace nullmodem {

const uint8_t ESCAPE = 0xFF;

const uint8_t CONTROL_RTS = 0x01;  // driver to device
const uint8_t CONTROL_DTR = 0x02;
const uint8_t CONTROL_CTS = 0x01;  // device to driver
const uint8_t CONTROL_DSR = 0x02;
const uint8_t CONTROL_BREAK = 0x04;  // both ways

// One unit of the stream as its sender meant it.
struct Event {
    bool is_control;
    uint8_t value;
};

// Splits an incoming stream into data and control bytes.  An escape that
// ends one read is kept for the next, so it is never taken for anything else.
class Decoder {
public:
    // True, with `event` filled, when `byte` completes one.
    bool feed(uint8_t byte, Event& event);

private:
    bool after_escape_ = false;
};

// The wire form of one data byte: one byte, or the pair 0xFF 0xFF, which the
// caller writes in one piece so that a peer never finds an escape alone at
// the end of what it has read.  Returns the count.
size_t encode_data(uint8_t byte, uint8_t out[2]);

// The control pair for a control byte.
void encode_control(uint8_t control, uint8_t out[2]);

}  // namespace nullmodem

#endif
