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
// sets both of its lines from every control byte, so each one carries both.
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

// The lines one control byte carries, for each way it can travel.
struct DriverLines {
    bool rts = false;
    bool dtr = false;
    bool brk = false;
};
struct DeviceLines {
    bool cts = false;
    bool dsr = false;
    bool brk = false;
};

uint8_t control_byte(const DriverLines& lines);
uint8_t control_byte(const DeviceLines& lines);
DriverLines driver_lines(uint8_t control);
DeviceLines device_lines(uint8_t control);

// One unit in its wire form: one byte, or an escape with the byte after it.
// A sender writes each piece in one go, so that a peer never finds an escape
// alone at the end of what it has read.
struct Piece {
    uint8_t bytes[2];
    size_t size;
    const uint8_t* begin() const { return bytes; }
    const uint8_t* end() const { return bytes + size; }
};

Piece data_piece(uint8_t byte);
Piece control_piece(const DriverLines& lines);
Piece control_piece(const DeviceLines& lines);

// One unit of the stream as its sender meant it: a data byte, or a control
// byte to read with driver_lines() or device_lines().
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

}  // namespace nullmodem

#endif
