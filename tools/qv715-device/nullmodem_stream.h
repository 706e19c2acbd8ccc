// The device's end of the null-modem byte stream (non-transparent form).
// 0xFF 0xFF carries a data byte 0xFF; 0xFF c carries a control byte c.
// From the driver c holds RTS (bit 0), DTR (bit 1) and break (bit 2); towards
// it, CTS (bit 0), DSR (bit 1) and break (bit 2).  The peer sets CTS and DSR
// from every control byte it gets, so each one must carry both lines.
#ifndef QV715_DEVICE_NULLMODEM_STREAM_H
#define QV715_DEVICE_NULLMODEM_STREAM_H

#include <cstdint>
#include <string>

namespace device {

const uint8_t ESCAPE = 0xFF;
const uint8_t LINE_RTS = 0x01;
const uint8_t LINE_DTR = 0x02;
const uint8_t LINE_CTS = 0x01;
const uint8_t LINE_DSR = 0x02;
const uint8_t LINE_BREAK = 0x04;

// One byte of the stream as the driver meant it.
struct StreamEvent {
    bool is_control;
    uint8_t value;
};

// Splits the incoming stream into data and control bytes.  An escape that
// ends one read is kept for the next, so it is never taken for anything else.
class StreamDecoder {
public:
    // Returns true and fills `event` when `byte` completes one.
    bool feed(uint8_t byte, StreamEvent& event);

private:
    bool after_escape_ = false;
};

// Appends the wire form of a data byte; a 0xFF becomes the pair 0xFF 0xFF,
// which the caller must write in one piece.
void append_data(std::string& wire, uint8_t byte);

// Appends the control pair for the given lines and break.
void append_control(std::string& wire, bool cts, bool dsr, bool brk);

}  // namespace device

#endif
