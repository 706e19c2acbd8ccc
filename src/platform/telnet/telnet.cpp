/*
 * Decodes a Telnet stream one byte at a time and encodes the opposite direction. The parser keeps
 * its state between feed() calls, so a command may be split across network reads at any point.
 * Subnegotiation bytes gather unescaped in the parser's own buffer, and the finished event points
 * into it. The encoders only append to or fill the caller's storage and share no state with the
 * parser.
 */
#include "platform/telnet/telnet.h"

namespace telnet {

namespace {

// Parser::SUBNEGOTIATION_LIMIT
const char TOO_LONG[] = "a subnegotiation longer than 256 bytes";

}  // namespace

// Returns true so that feed() can pass the result straight on as a completed event. The Failed
// state has no way out.
bool Parser::fail(Event& event, const char* reason)
{
    state_ = State::Failed;
    sub_length_ = 0;
    event = Event{};
    event.kind = Event::Fault;
    event.reason = reason;
    return true;
}

bool Parser::feed(uint8_t byte, Event& event)
{
    switch (state_) {
    case State::Data:
        if (byte == IAC) {
            state_ = State::Command;
            return false;
        }
        event = Event{};
        event.byte = byte;
        return true;

    case State::Command:
        event = Event{};
        if (byte == IAC) {
            state_ = State::Data;
            event.byte = IAC;  // an escaped data byte
            return true;
        }
        // One range test suffices because WILL, WONT, DO and DONT are the consecutive codes 251 to
        // 254.
        if (byte >= WILL && byte <= DONT) {
            verb_ = byte;
            state_ = State::Option;
            return false;
        }
        if (byte == SB) {
            sub_length_ = 0;
            state_ = State::Sub;
            return false;
        }
        // Everything else (NOP, GA, an SE with no SB, undefined codes) is a
        // command that carries nothing: the peer's business, never data.
        state_ = State::Data;
        event.kind = Event::Command;
        event.byte = byte;
        return true;

    case State::Option:
        // Any byte is taken as the option code here, 255 included, so IAC has no special meaning
        // at this point.
        state_ = State::Data;
        event = Event{};
        event.kind = Event::Negotiation;
        event.byte = verb_;
        event.option = byte;
        return true;

    case State::Sub:
        if (byte == IAC) {
            state_ = State::SubCommand;
            return false;
        }
        // Checked before storing: 256 bytes fit, option included, and the 257th is a fault.
        if (sub_length_ == SUBNEGOTIATION_LIMIT)
            return fail(event, TOO_LONG);
        sub_[sub_length_++] = byte;
        return false;

    case State::SubCommand:
        if (byte == IAC) {
            if (sub_length_ == SUBNEGOTIATION_LIMIT)
                return fail(event, TOO_LONG);
            // A doubled IAC is stored as one byte and counts once towards the limit.
            sub_[sub_length_++] = IAC;
            state_ = State::Sub;
            return false;
        }
        if (byte != SE)
            return fail(event, "a command inside a subnegotiation");
        if (sub_length_ == 0)
            return fail(event, "a subnegotiation with no option");
        state_ = State::Data;
        event = Event{};
        event.kind = Event::Subnegotiation;
        event.option = sub_[0];
        // Points into the parser's buffer, which later bytes may overwrite, so a caller that needs
        // the payload longer must copy it. With 44, 1, 0, 0 gathered, the option is 44 and the
        // length 3.
        event.payload = sub_ + 1;
        event.length = sub_length_ - 1;
        return true;

    case State::Failed:
        break;
    }
    return false;
}

size_t encode_data(uint8_t byte, uint8_t out[2])
{
    out[0] = byte;
    if (byte != IAC)
        return 1;
    out[1] = IAC;
    return 2;
}

void append_negotiation(std::string& out, uint8_t verb, uint8_t option)
{
    out += static_cast<char>(IAC);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

void append_subnegotiation(std::string& out, uint8_t option, const uint8_t* payload, size_t length)
{
    out += static_cast<char>(IAC);
    out += static_cast<char>(SB);
    uint8_t pair[2];
    // The option byte is escaped like the payload. encode_data fills `pair` before append reads
    // it, since arguments are evaluated before the call.
    out.append(reinterpret_cast<const char*>(pair), encode_data(option, pair));
    for (size_t i = 0; i < length; ++i)
        out.append(reinterpret_cast<const char*>(pair), encode_data(payload[i], pair));
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
}

}  // namespace telnet
