/*
 * Builds the device's outgoing null-modem bytes by appending them to a string that the caller
 * owns.
 */
#include "nullmodem_stream.h"

namespace device {

static void append_bytes(std::string& wire, const uint8_t* bytes, size_t count)
{
    wire.append(reinterpret_cast<const char*>(bytes), count);
}

void append_data(std::string& wire, uint8_t byte)
{
    uint8_t pair[2];
    // encode_data returns how many bytes of the pair it filled, so an ordinary byte goes out
    // alone.
    append_bytes(wire, pair, nullmodem::encode_data(byte, pair));
}

void append_control(std::string& wire, bool cts, bool dsr, bool brk)
{
    uint8_t control = 0;
    if (cts)
        control |= nullmodem::CONTROL_CTS;
    if (dsr)
        control |= nullmodem::CONTROL_DSR;
    if (brk)
        control |= nullmodem::CONTROL_BREAK;
    uint8_t pair[2];
    nullmodem::encode_control(control, pair);
    append_bytes(wire, pair, sizeof pair);
}

}  // namespace device
