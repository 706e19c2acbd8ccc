// The device's end of the null-modem byte stream (platform/nullmodem): what
// it writes towards the driver.  The peer sets CTS and DSR from every
// control byte it gets, so each one carries both lines.
#ifndef QV715_DEVICE_NULLMODEM_STREAM_H
#define QV715_DEVICE_NULLMODEM_STREAM_H

#include <cstdint>
#include <string>

#include "platform/nullmodem/nullmodem.h"

namespace device {

// Appends the wire form of a data byte; a 0xFF becomes the pair 0xFF 0xFF,
// which the caller must write in one piece.
void append_data(std::string& wire, uint8_t byte);

// Appends the control pair for the given lines and break.
void append_control(std::string& wire, bool cts, bool dsr, bool brk);

}  // namespace device

#endif
