#include "device_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "command_frame.h"
#include "platform/telnet/com_port_option.h"

namespace device {

const char* const USAGE =
    "usage: qv715-device [options]\n"
    "  --listen HOST:PORT     listen there (default 127.0.0.1:0, a free port)\n"
    "  --port-file FILE       write the port number there once listening\n"
    "  --trace FILE           trace file (default: standard error)\n"
    "  --accept-timeout S     exit 2 when no client connects within S seconds (60)\n"
    "  --ack HEX|none         acknowledge byte (14)\n"
    "  --ack-delay MS         command frame end to acknowledge (5)\n"
    "  --cts MS|none|early    acknowledge to CTS and DSR up (2)\n"
    "  --stx-delay MS         CTS up to reply frame (2)\n"
    "  --reply-header HEX     reply header (303030303030)\n"
    "  --reply-data TEXT      reply data (OK)\n"
    "  --reply-data-hex HEX   reply data as hex\n"
    "  --reply-body-length N  body of N bytes, header included, patterned\n"
    "  --reply-trailer HEX    reply trailer (0000)\n"
    "  --reply-hex HEX        whole reply frame verbatim\n"
    "  --gap-us N             start-to-start time of reply bytes (1042); 0: no pacing\n"
    "  --break-at N           send a break in place of reply byte N (0 = STX)\n"
    "  --drop-at POINT        close at frame, ack, cts or reply:N\n"
    "  --bad-checksum MODE    silent (default) or ignore\n"
    "  --cts-drop-ms MS       lower CTS and DSR MS after the reply frame\n"
    "  --frame-idle-ms MS     end a stalled frame after MS with no byte (100); 0: never\n"
    "  --protocol NAME        null-modem (default) or rfc2217 (a network serial server)\n"
    "  --line-error-at N:KIND rfc2217: report a parity, framing or overrun error before reply byte N\n";

namespace {

// Delays, gaps and time limits: far more than any exchange needs, and small
// enough for every clock and poll() time they turn into.
const double LARGEST_NUMBER = 1e6;
// A reply body far past what any driver takes, and still a small buffer.
const size_t LONGEST_PATTERNED_BODY = 65535;

bool parse_number(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (errno || *end != '\0' || !std::isfinite(value) || value < 0 || value > LARGEST_NUMBER)
        return false;
    out = value;
    return true;
}

bool parse_count(const std::string& text, size_t& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno)
        return false;
    out = static_cast<size_t>(value);
    return true;
}

bool parse_listen(const std::string& text, DeviceOptions& options)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    size_t port = 0;
    if (!parse_count(text.substr(colon + 1), port) || port > 65535)
        return false;
    options.listen_host = text.substr(0, colon);
    options.listen_port = static_cast<uint16_t>(port);
    return true;
}

bool parse_protocol(const std::string& text, Protocol& out)
{
    if (text == "null-modem")
        out = Protocol::NullModem;
    else if (text == "rfc2217")
        out = Protocol::Rfc2217;
    else
        return false;
    return true;
}

// N:KIND, KIND one of parity, framing, overrun.
bool parse_line_error(const std::string& text, DeviceOptions& options)
{
    static const std::map<std::string, uint8_t> kinds{{"parity", com_port::LINESTATE_PARITY},
                                                      {"framing", com_port::LINESTATE_FRAMING},
                                                      {"overrun", com_port::LINESTATE_OVERRUN}};
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const auto kind = kinds.find(text.substr(colon + 1));
    if (kind == kinds.end() || !parse_count(text.substr(0, colon), options.line_error_at))
        return false;
    options.line_error_enabled = true;
    options.line_error_bits = kind->second;
    return true;
}

// What the reply frame is made of until all options are read.
struct ReplyParts {
    Bytes header{'0', '0', '0', '0', '0', '0'};
    Bytes data{'O', 'K'};
    Bytes trailer{0x00, 0x00};
    bool patterned = false;
    size_t body_length = 0;
    bool verbatim = false;
    Bytes frame;
};

Bytes build_reply(const ReplyParts& parts)
{
    if (parts.verbatim)
        return parts.frame;
    Bytes frame{STX};
    Bytes body = parts.header;
    if (parts.patterned) {
        body = patterned_body(parts.header, parts.body_length);
    } else {
        body.insert(body.end(), parts.data.begin(), parts.data.end());
    }
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(ETX);
    frame.insert(frame.end(), parts.trailer.begin(), parts.trailer.end());
    return frame;
}

}  // namespace

Bytes patterned_body(const Bytes& header, size_t length)
{
    static const char pattern[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t pattern_length = sizeof pattern - 1;
    Bytes body(header.begin(), header.begin() + std::min(header.size(), length));
    for (size_t j = 0; body.size() < length; ++j)
        body.push_back(static_cast<uint8_t>(pattern[j % pattern_length]));
    return body;
}

std::string drop_point_name(const DeviceOptions& options)
{
    switch (options.drop_at) {
    case DropPoint::Frame:
        return "drop-at frame";
    case DropPoint::Ack:
        return "drop-at ack";
    case DropPoint::Cts:
        return "drop-at cts";
    case DropPoint::Reply:
        return "drop-at reply:" + std::to_string(options.drop_after_reply_bytes);
    case DropPoint::Never:
        break;
    }
    return "";
}

bool parse_options(int argc, char** argv, DeviceOptions& options, std::string& error, bool& help)
{
    help = false;
    ReplyParts reply;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        size_t equals = name.find('=');
        if (name == "--help" || name == "-h") {
            help = true;
            return true;
        }
        if (name.rfind("--", 0) != 0) {
            error = "unexpected argument " + name;
            return false;
        }
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        bool ok = true;
        Bytes hex;
        if (name == "--listen") {
            ok = parse_listen(value, options);
        } else if (name == "--port-file") {
            options.port_file = value;
            ok = !value.empty();
        } else if (name == "--trace") {
            options.trace_file = value;
            ok = !value.empty();
        } else if (name == "--accept-timeout") {
            ok = parse_number(value, options.accept_timeout_s);
        } else if (name == "--ack") {
            if (value == "none") {
                options.send_ack = false;
            } else {
                ok = parse_hex(value, hex) && hex.size() == 1;
                if (ok) {
                    options.send_ack = true;
                    options.ack_byte = hex[0];
                }
            }
        } else if (name == "--ack-delay") {
            ok = parse_number(value, options.ack_delay_ms);
        } else if (name == "--cts") {
            if (value == "none") {
                options.cts_mode = CtsMode::Never;
            } else if (value == "early") {
                options.cts_mode = CtsMode::Early;
            } else {
                options.cts_mode = CtsMode::AfterAck;
                ok = parse_number(value, options.cts_delay_ms);
            }
        } else if (name == "--stx-delay") {
            ok = parse_number(value, options.stx_delay_ms);
        } else if (name == "--reply-header") {
            ok = parse_hex(value, reply.header);
        } else if (name == "--reply-data") {
            reply.data.assign(value.begin(), value.end());
        } else if (name == "--reply-data-hex") {
            ok = parse_hex(value, reply.data);
        } else if (name == "--reply-body-length") {
            reply.patterned =
                parse_count(value, reply.body_length) && reply.body_length <= LONGEST_PATTERNED_BODY;
            ok = reply.patterned;
        } else if (name == "--reply-trailer") {
            ok = parse_hex(value, reply.trailer);
        } else if (name == "--reply-hex") {
            reply.verbatim = parse_hex(value, reply.frame);
            ok = reply.verbatim;
        } else if (name == "--gap-us") {
            ok = parse_number(value, options.gap_us);
        } else if (name == "--break-at") {
            options.break_enabled = parse_count(value, options.break_at);
            ok = options.break_enabled;
        } else if (name == "--drop-at") {
            static const std::map<std::string, DropPoint> points{
                {"frame", DropPoint::Frame}, {"ack", DropPoint::Ack}, {"cts", DropPoint::Cts}};
            auto found = points.find(value);
            if (found != points.end()) {
                options.drop_at = found->second;
            } else if (value.rfind("reply:", 0) == 0) {
                options.drop_at = DropPoint::Reply;
                ok = parse_count(value.substr(6), options.drop_after_reply_bytes);
            } else {
                ok = false;
            }
        } else if (name == "--bad-checksum") {
            if (value == "silent") {
                options.bad_checksum = BadChecksum::Silent;
            } else if (value == "ignore") {
                options.bad_checksum = BadChecksum::Ignore;
            } else {
                ok = false;
            }
        } else if (name == "--frame-idle-ms") {
            ok = parse_number(value, options.frame_idle_ms);
        } else if (name == "--cts-drop-ms") {
            options.cts_drop_enabled = parse_number(value, options.cts_drop_ms);
            ok = options.cts_drop_enabled;
        } else if (name == "--protocol") {
            ok = parse_protocol(value, options.protocol);
        } else if (name == "--line-error-at") {
            ok = parse_line_error(value, options);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    if (options.line_error_enabled && options.protocol != Protocol::Rfc2217) {
        error = "--line-error-at needs --protocol rfc2217";
        return false;
    }
    options.reply_frame = build_reply(reply);
    return true;
}

}  // namespace device
