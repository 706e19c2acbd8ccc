/*
 * Turns option words into a DeviceOptions and the reply frame the device sends. One table drives
 * it: apply_words() looks up each word there, checks where the option may be used and whether it
 * takes a value, and calls the entry's parser, which writes into the shared OptionState. Reply
 * options are gathered as separate parts, and parse_options() joins them with build_reply() after
 * the last word, so their order on the command line is free. The usage text is made from the same
 * table, so a new entry shows up in both.
 */
#include "device_options.h"

#include "loopback_plug.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "command_frame.h"
#include "platform/telnet/com_port_option.h"
#include "qv715_version.h"

namespace device {

namespace {

// Delays, gaps and time limits: far more than any exchange needs, and small
// enough for every clock and poll() time they turn into.
const double LARGEST_NUMBER = 1e6;
// A reply body far past what any driver takes, and still a small buffer.
const size_t LONGEST_PATTERNED_BODY = 65535;
// Where the help texts start in the usage, after the name and value form.
const size_t HELP_COLUMN = 25;

// Accepts what strtod reads, so "0.5" and "1e3" both pass, within 0 to LARGEST_NUMBER. On failure
// `out` keeps its old value.
bool parse_number(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // A unit as in "5ms" leaves `end` on the "m" and is refused. strtod also reads "nan", which
    // would pass both range comparisons, hence the isfinite test.
    if (errno || *end != '\0' || !std::isfinite(value) || value < 0 || value > LARGEST_NUMBER)
        return false;
    out = value;
    return true;
}

// The digits check comes before strtoull because that function would take leading blanks and a
// sign, and would turn "-1" into a huge count. A value too large for it sets errno and is refused.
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
    // Splitting at the last colon lets the host hold colons itself: "::1:7000" gives host "::1"
    // and port 7000. A colon in first place means an empty host and is refused.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    size_t port = 0;
    if (!parse_count(text.substr(colon + 1), port) || port > 65535)
        return false;
    // Host and port are stored once both have passed, so a refused value leaves the earlier pair
    // in place.
    options.listen_host = text.substr(0, colon);
    options.listen_port = static_cast<uint16_t>(port);
    return true;
}

bool parse_ack(const std::string& value, OptionState& state)
{
    DeviceOptions& options = state.options;
    if (value == "none") {
        options.send_ack = false;
        return true;
    }
    Bytes hex;
    if (!parse_hex(value, hex) || hex.size() != 1)
        return false;
    // Setting send_ack again lets a later byte value undo an earlier "none". The value must come
    // to exactly one byte.
    options.send_ack = true;
    options.ack_byte = hex[0];
    return true;
}

bool parse_cts(const std::string& value, OptionState& state)
{
    DeviceOptions& options = state.options;
    if (value == "none") {
        options.cts_mode = CtsMode::Never;
        return true;
    }
    if (value == "early") {
        options.cts_mode = CtsMode::Early;
        return true;
    }
    // Any other value is taken as a delay, and the mode is set before the number is checked; a bad
    // number is still reported through the return value. "0" raises the lines at the acknowledge's
    // own time.
    options.cts_mode = CtsMode::AfterAck;
    return parse_number(value, options.cts_delay_ms);
}

bool parse_drop_at(const std::string& value, OptionState& state)
{
    static const std::map<std::string, DropPoint> points{
        {"frame", DropPoint::Frame}, {"ack", DropPoint::Ack}, {"cts", DropPoint::Cts}};
    DeviceOptions& options = state.options;
    auto found = points.find(value);
    if (found != points.end()) {
        options.drop_at = found->second;
        return true;
    }
    if (value.rfind("reply:", 0) != 0)
        return false;
    // "reply:3" stores 3, so the connection closes when reply byte 3 is due, after bytes 0 to 2.
    // "reply:" alone leaves an empty count, which parse_count() refuses.
    options.drop_at = DropPoint::Reply;
    return parse_count(value.substr(6), options.drop_after_reply_bytes);
}

bool parse_bad_checksum(const std::string& value, OptionState& state)
{
    if (value == "silent") {
        state.options.bad_checksum = BadChecksum::Silent;
    } else if (value == "ignore") {
        state.options.bad_checksum = BadChecksum::Ignore;
    } else {
        return false;
    }
    return true;
}

bool parse_file_name(const std::string& value, std::string& out)
{
    out = value;
    return !value.empty();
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
    // For "3:parity" the kind is looked up first, then 3 becomes the reply byte index. The error
    // is enabled after both have passed.
    if (kind == kinds.end() || !parse_count(text.substr(0, colon), options.line_error_at))
        return false;
    options.line_error_enabled = true;
    options.line_error_bits = kind->second;
    return true;
}

// The two uses are not symmetric: the command line accepts both kinds of entry, while the words of
// a single answer may name ANSWER entries alone.
const OptionUse LINE = OptionUse::CommandLine;
const OptionUse ANSWER = OptionUse::Answer;

// clang-format off
const std::vector<OptionSpec> TABLE{
    {"--listen", "HOST:PORT", "127.0.0.1:0", "listen there; port 0 takes a free port", LINE, false,
     [](const std::string& v, OptionState& s) { return parse_listen(v, s.options); }},
    {"--port-file", "FILE", "", "write the port number there once listening", LINE, false,
     [](const std::string& v, OptionState& s) { return parse_file_name(v, s.options.port_file); }},
    {"--trace", "FILE", "standard error", "where the trace goes", LINE, false,
     [](const std::string& v, OptionState& s) { return parse_file_name(v, s.options.trace_file); }},
    {"--accept-timeout", "S", "60", "exit 2 when no client connects within S seconds", LINE, false,
     [](const std::string& v, OptionState& s) {
         // The flag tells a timeout that was asked for from the default, even when the value given
         // equals it.
         s.options.accept_timeout_given = true;
         return parse_number(v, s.options.accept_timeout_s);
     }},
    {"--serve", nullptr, "", "serve one connection after another, each a fresh device", LINE, false,
     [](const std::string&, OptionState& s) { return s.options.serve = true; }},
    {"--max-connections", "N", "", "end after N connections (implies --serve)", LINE, false,
     [](const std::string& v, OptionState& s) {
         s.options.serve = true;
         // A limit of 0 is refused here, though parse_count() accepts it.
         return parse_count(v, s.options.max_connections) && s.options.max_connections > 0;
     }},
    {"--script", "FILE", "", "choose each answer by the command, by the rules in FILE", LINE, false,
     [](const std::string& v, OptionState& s) { return parse_file_name(v, s.options.script_file); }},
    {"--ack", "HEX|none", "14", "acknowledge byte, or none (the reply still follows)", ANSWER, false,
     parse_ack},
    {"--ack-delay", "MS", "5", "command frame end to acknowledge", ANSWER, false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.ack_delay_ms); }},
    {"--cts", "MS|none|early", "2", "acknowledge to CTS and DSR up; never; or at connect", ANSWER,
     false, parse_cts},
    {"--stx-delay", "MS", "2", "CTS up to reply frame", ANSWER, false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.stx_delay_ms); }},
    {"--reply-header", "HEX", "303030303030", "reply header", ANSWER, true,
     [](const std::string& v, OptionState& s) { return parse_hex(v, s.reply.header); }},
    {"--reply-data", "TEXT", "OK", "reply data", ANSWER, true,
     [](const std::string& v, OptionState& s) {
         // The text and hex forms fill the same field, so the later of the two options wins. Empty
         // text is accepted and leaves a body of just the header.
         s.reply.data.assign(v.begin(), v.end());
         return true;
     }},
    {"--reply-data-hex", "HEX", "", "reply data as hex", ANSWER, true,
     [](const std::string& v, OptionState& s) { return parse_hex(v, s.reply.data); }},
    {"--reply-body-length", "N", "", "body of N bytes, header included, patterned", ANSWER, true,
     [](const std::string& v, OptionState& s) {
         // The length limit is inclusive: 65535 passes and 65536 is refused, which also leaves
         // `patterned` false.
         s.reply.patterned =
             parse_count(v, s.reply.body_length) && s.reply.body_length <= LONGEST_PATTERNED_BODY;
         return s.reply.patterned;
     }},
    {"--reply-trailer", "HEX", "0000", "reply trailer", ANSWER, true,
     [](const std::string& v, OptionState& s) { return parse_hex(v, s.reply.trailer); }},
    {"--reply-hex", "HEX", "", "whole reply frame verbatim", ANSWER, true,
     [](const std::string& v, OptionState& s) {
         // Once set, the verbatim frame overrides the other reply options, whether they come
         // before or after it.
         s.reply.verbatim = parse_hex(v, s.reply.frame);
         return s.reply.verbatim;
     }},
    {"--gap-us", "N", "1042", "start-to-start time of reply bytes; 0: no pacing", ANSWER, false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.gap_us); }},
    {"--break-at", "N", "", "send a break in place of reply byte N (0 = STX; N+1 in the driver's log)",
     ANSWER, false,
     [](const std::string& v, OptionState& s) {
         s.options.break_enabled = parse_count(v, s.options.break_at);
         return s.options.break_enabled;
     }},
    {"--drop-at", "POINT", "", "close at frame, ack, cts or reply:N", ANSWER, false, parse_drop_at},
    {"--bad-checksum", "MODE", "silent", "a frame with a wrong checksum: silent or ignore", LINE,
     false, parse_bad_checksum},
    {"--cts-drop-ms", "MS", "", "lower CTS and DSR MS after the reply frame", ANSWER, false,
     [](const std::string& v, OptionState& s) {
         s.options.cts_drop_enabled = parse_number(v, s.options.cts_drop_ms);
         return s.options.cts_drop_enabled;
     }},
    {"--frame-idle-ms", "MS", "100", "end a stalled frame after MS with no byte; 0: never", LINE,
     false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.frame_idle_ms); }},
    {"--idle-timeout", "S", "60", "let a client go after S s without a byte, nothing due; 0: never",
     LINE, false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.idle_timeout_s); }},
    {"--send-timeout", "S", "60", "let a client go that takes nothing sent for S s; 0: never", LINE,
     false,
     [](const std::string& v, OptionState& s) { return parse_number(v, s.options.send_timeout_s); }},
    {"--protocol", "NAME", "null-modem", "null-modem, or rfc2217 (a network serial server)", LINE, false,
     [](const std::string& v, OptionState& s) { return parse_protocol(v, s.options.protocol); }},
    {"--line-error-at", "N:KIND", "",
     "rfc2217: report a parity, framing or overrun error before reply byte N (as --break-at)",
     ANSWER, false, [](const std::string& v, OptionState& s) { return parse_line_error(v, s.options); }},
    {"--loopback", nullptr, "", "be a loop-back plug: data back, RTS to CTS, DTR to DSR and DCD", LINE,
     false, [](const std::string&, OptionState& s) { return s.options.loopback = true; }},
    {"--loopback-cut", "PAIR", "", "a plug without tx-rx, rts-cts, dtr-dsr or dtr-dcd (repeatable)", LINE,
     false,
     [](const std::string& v, OptionState& s) {
         // Naming a pair to cut turns the plug on by itself, so --loopback need not be given as
         // well.
         s.options.loopback = true;
         return parse_loopback_cut(v, s.options.loopback_cuts);
     }},
    {"--version", nullptr, "", "print the version", LINE, false,
     [](const std::string&, OptionState& s) { return s.version = true; }},
    {"--help", nullptr, "", "print this usage", LINE, false,
     [](const std::string&, OptionState& s) { return s.help = true; }},
};
// clang-format on

}  // namespace

// Names must match in full; an abbreviation finds nothing and gives null. The pointer refers to
// the static table and stays valid while the program runs.
const OptionSpec* find_option(const std::string& name)
{
    for (const OptionSpec& entry : TABLE)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const std::vector<OptionSpec>& option_table() { return TABLE; }

// Header 303030303030, data "OK" and trailer 0000 give the 12 bytes 02, six times 30, 4F 4B, 03,
// 00 00. The trailer is copied as given, not computed from the body, and a verbatim frame goes out
// without STX or ETX being added.
Bytes build_reply(const ReplyParts& parts)
{
    if (parts.verbatim)
        return parts.frame;
    Bytes frame{STX};
    Bytes body = parts.header;
    // A patterned body replaces the data altogether but still starts with the header.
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

// The length counts the header: six header bytes and a length of 10 give the header and "ABCD",
// while a length of 4 keeps just the first four header bytes.
Bytes patterned_body(const Bytes& header, size_t length)
{
    static const char pattern[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The literal's closing zero byte is left out, so the pattern has 36 characters and starts
    // again at "A" after "9".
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

// Applies words from left to right, so a repeated option generally takes its last value. It stops
// at the first bad word with `error` set, and what earlier words changed stays in `state`, so a
// caller should not go on with that state after a false return.
bool apply_words(const std::vector<std::string>& words, OptionUse use, OptionState& state, std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i];
        if (name == "-h")
            name = "--help";
        if (name.rfind("--", 0) != 0) {
            error = "unexpected argument " + name;
            return false;
        }
        // The first equals sign splits the word, so "--reply-data=a=b" gives the value "a=b".
        size_t equals = name.find('=');
        bool value_attached = equals != std::string::npos;
        std::string value;
        if (value_attached) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* entry = find_option(name);
        if (!entry) {
            error = "unknown option " + name;
            return false;
        }
        if (use == OptionUse::Answer && entry->use != OptionUse::Answer) {
            error = name + " applies to the whole device, not to one answer";
            return false;
        }
        if (!entry->value_form) {
            if (value_attached) {
                error = name + " takes no value";
                return false;
            }
        } else if (!value_attached) {
            if (i + 1 >= words.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next word is taken as the value whatever it looks like, even if it starts with
            // two dashes. Moving `i` on keeps it from being read as an option.
            value = words[++i];
        }
        // Options without a value reach their parser with an empty string.
        if (!entry->parse(value, state)) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    // This waits until the words are done because --protocol may follow --line-error-at. For a
    // single answer --protocol is refused above, so the state passed in must already hold the
    // device's protocol.
    if (state.options.line_error_enabled && state.options.protocol != Protocol::Rfc2217) {
        error = "--line-error-at needs --protocol rfc2217";
        return false;
    }
    return true;
}

bool parse_options(int argc, char** argv, OptionState& state, std::string& error)
{
    // argv[0], the program's name, is skipped, so argc must be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!apply_words(words, OptionUse::CommandLine, state, error))
        return false;
    // apply_words() changes the reply parts but not reply_frame, so the frame has to be built
    // after it; code that applies an answer's words directly must do the same.
    state.options.reply_frame = build_reply(state.reply);
    return true;
}

std::string usage_text()
{
    std::string text = "usage: qv715-device [options]\n";
    for (const OptionSpec& entry : TABLE) {
        std::string line = std::string("  ") + entry.name;
        if (entry.value_form)
            line += std::string(" ") + entry.value_form;
        // Pads to the help column but keeps at least two spaces: the 20 characters of the --listen
        // entry are padded to 25, while the 24 of --line-error-at go to 26.
        line.resize(std::max(HELP_COLUMN, line.size() + 2), ' ');
        line += entry.help;
        // An empty default text means there is no default to show; the pointer itself must not be
        // null.
        if (*entry.default_text)
            line += std::string(" (default ") + entry.default_text + ")";
        text += line + "\n";
    }
    return text;
}

std::string version_text() { return std::string("qv715-device ") + QV715_VERSION; }

}  // namespace device
