// The device's script: what it answers to each command frame and when,
// as given on the command line.
#ifndef QV715_DEVICE_DEVICE_OPTIONS_H
#define QV715_DEVICE_DEVICE_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "hex_text.h"

namespace device {

enum class CtsMode {
    AfterAck,
    Never,
    Early
};
enum class DropPoint {
    Never,
    Frame,
    Ack,
    Cts,
    Reply
};
enum class BadChecksum {
    Silent,
    Ignore
};
enum class Protocol {
    NullModem,
    Rfc2217
};

struct DeviceOptions {
    std::string listen_host = "127.0.0.1";
    uint16_t listen_port = 0;
    std::string port_file;   // empty: none
    std::string trace_file;  // empty: standard error
    double accept_timeout_s = 60;

    bool send_ack = true;
    uint8_t ack_byte = 0x14;
    double ack_delay_ms = 5;
    CtsMode cts_mode = CtsMode::AfterAck;
    double cts_delay_ms = 2;
    double stx_delay_ms = 2;

    Bytes reply_frame;  // STX through trailer, as sent
    double gap_us = 1042;
    bool break_enabled = false;
    size_t break_at = 0;  // index in reply_frame

    DropPoint drop_at = DropPoint::Never;
    size_t drop_after_reply_bytes = 0;
    BadChecksum bad_checksum = BadChecksum::Silent;
    double frame_idle_ms = 100;  // 0: wait for 303 bytes however long
    bool cts_drop_enabled = false;
    double cts_drop_ms = 0;

    // RFC 2217 only: a NOTIFY-LINESTATE with these bits before reply byte N.
    Protocol protocol = Protocol::NullModem;
    bool line_error_enabled = false;
    size_t line_error_at = 0;     // index in reply_frame
    uint8_t line_error_bits = 0;  // overrun, parity or framing, as LINESTATE bits
};

// The body of --reply-body-length: the header, then a printable pattern
// without ETX, `length` bytes in all.
Bytes patterned_body(const Bytes& header, size_t length);

// Fills `options` from argv.  On a usage error returns false with the reason
// in `error`; `help` is set when --help was asked for.
bool parse_options(int argc, char** argv, DeviceOptions& options, std::string& error, bool& help);

extern const char* const USAGE;

// "drop-at ack", "drop-at reply:3": how the trace names a drop.
std::string drop_point_name(const DeviceOptions& options);

}  // namespace device

#endif
