// The device's settings: what it answers to each command frame and when, and
// how the process listens, as given on the command line.  Every option is one
// row of a table (see device_options.cpp) from which both the parsing and the
// usage text come; script rules take the same words.
#ifndef QV715_DEVICE_DEVICE_OPTIONS_H
#define QV715_DEVICE_DEVICE_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hex_text.h"
#include "hw/control_bytes.h"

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
    bool accept_timeout_given = false;
    bool serve = false;          // one connection after another
    size_t max_connections = 0;  // with serve; 0: no limit
    std::string script_file;     // empty: every frame gets the answer below

    bool send_ack = true;
    uint8_t ack_byte = ACKNOWLEDGE;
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
    // A client that sends nothing while nothing is due to it, or takes
    // nothing that is sent, is let go after these (0: never).  Each is
    // above the longest the driver waits without a byte, 30 s.
    double idle_timeout_s = 60;
    double send_timeout_s = 60;
    bool cts_drop_enabled = false;
    double cts_drop_ms = 0;

    // RFC 2217 only: a NOTIFY-LINESTATE with these bits before reply byte N.
    Protocol protocol = Protocol::NullModem;
    bool line_error_enabled = false;
    size_t line_error_at = 0;     // index in reply_frame
    uint8_t line_error_bits = 0;  // overrun, parity or framing, as LINESTATE bits

    // A loop-back plug in place of the device (loopback_plug.h).
    bool loopback = false;
    uint8_t loopback_cuts = 0;  // CUT_* bits
};

// What the reply frame is made of until all words are read.
struct ReplyParts {
    Bytes header{'0', '0', '0', '0', '0', '0'};
    Bytes data{'O', 'K'};
    Bytes trailer{0x00, 0x00};
    bool patterned = false;
    size_t body_length = 0;
    bool verbatim = false;
    Bytes frame;
};

// Everything the words given so far have set.
struct OptionState {
    DeviceOptions options;
    ReplyParts reply;
    bool help = false;
    bool version = false;
};

// Where an option may be written.
enum class OptionUse {
    CommandLine,  // the process as a whole, or every connection alike
    Answer        // the answer to a frame: on the command line or in a rule
};

struct OptionSpec {
    const char* name;          // "--ack"
    const char* value_form;    // "HEX|none"; nullptr: takes no value
    const char* default_text;  // as the usage shows it; "" when there is none
    const char* help;
    OptionUse use;
    bool reply_part;  // one of the words that describe the reply frame
    bool (*parse)(const std::string& value, OptionState& state);
};

// The table itself, in the order the usage lists it.
const std::vector<OptionSpec>& option_table();

// The row of `name` ("--ack"); nullptr when there is none.
const OptionSpec* find_option(const std::string& name);

// Applies `words` ("--name value" or "--name=value" each) to `state`.  With
// `use` Answer only the answer's options are taken.  On an error returns
// false with the reason in `error`.
bool apply_words(const std::vector<std::string>& words, OptionUse use, OptionState& state,
                 std::string& error);

// The reply frame that `parts` describe.
Bytes build_reply(const ReplyParts& parts);

// Fills `state` from argv and builds its reply frame.  On a usage error
// returns false with the reason in `error`.
bool parse_options(int argc, char** argv, OptionState& state, std::string& error);

// The body of --reply-body-length: the header, then a printable pattern
// without ETX, `length` bytes in all.
Bytes patterned_body(const Bytes& header, size_t length);

// The usage text, made from the table.
std::string usage_text();

// "qv715-device 1.00".
std::string version_text();

// "drop-at ack", "drop-at reply:3": how the trace names a drop.
std::string drop_point_name(const DeviceOptions& options);

}  // namespace device

#endif
