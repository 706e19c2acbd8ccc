// The Telnet stream (RFC 854, 855) as both ends of an RFC 2217 connection
// speak it: the hosted driver's line (the client) and the device simulator
// (the server).  The parser splits what arrives into data, commands, option
// negotiations and subnegotiations; the encoder puts data and commands on
// the wire with every 0xFF doubled.
//
// The parser never allocates: a subnegotiation longer than its buffer, or one
// with an IAC followed by anything but IAC or SE inside it, is a fault of the
// peer, after which the parser takes nothing more.  A peer that never ends a
// subnegotiation therefore costs a bounded buffer and then ends the stream.
#ifndef QV715_PLATFORM_TELNET_H
#define QV715_PLATFORM_TELNET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {

// Commands
const uint8_t IAC = 255;
const uint8_t DONT = 254;
const uint8_t DO = 253;
const uint8_t WONT = 252;
const uint8_t WILL = 251;
const uint8_t SB = 250;
const uint8_t GA = 249;
const uint8_t NOP = 241;
const uint8_t SE = 240;

// Options
const uint8_t OPTION_BINARY = 0;     // RFC 856
const uint8_t OPTION_ECHO = 1;       // RFC 857
const uint8_t OPTION_SGA = 3;        // suppress go-ahead, RFC 858
const uint8_t OPTION_COM_PORT = 44;  // RFC 2217

struct Event {
    enum Kind {
        Data,            // `byte`
        Command,         // `byte`: a command with no option (NOP, GA, ...)
        Negotiation,     // `byte`: WILL, WONT, DO or DONT; `option`
        Subnegotiation,  // `option`; `payload`, `length`: what follows it, unescaped
        Fault            // the peer broke the protocol (`reason`); nothing follows
    };
    Kind kind = Data;
    uint8_t byte = 0;
    uint8_t option = 0;
    const uint8_t* payload = nullptr;  // valid until the next feed()
    size_t length = 0;
    const char* reason = nullptr;  // a Fault's, for people
};

class Parser {
public:
    // The longest subnegotiation taken, option byte included.  The longest
    // that RFC 2217 has is a signature text; none of any use comes near.
    static constexpr size_t SUBNEGOTIATION_LIMIT = 256;

    // True, with `event` filled, when `byte` completes one.  After a Fault
    // event every further byte is ignored.
    bool feed(uint8_t byte, Event& event);
    bool failed() const { return state_ == State::Failed; }

private:
    enum class State {
        Data,
        Command,     // after IAC
        Option,      // after WILL, WONT, DO or DONT
        Sub,         // inside SB
        SubCommand,  // IAC inside SB
        Failed
    };
    bool fail(Event& event, const char* reason);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t sub_[SUBNEGOTIATION_LIMIT] = {};
    size_t sub_length_ = 0;
};

// The wire form of one data byte: the byte, or IAC IAC.  Returns the count;
// the caller writes the bytes in one piece.
size_t encode_data(uint8_t byte, uint8_t out[2]);

// Appends IAC `verb` `option`.
void append_negotiation(std::string& out, uint8_t verb, uint8_t option);

// Appends IAC SB option payload IAC SE, with each 0xFF of the payload doubled.
void append_subnegotiation(std::string& out, uint8_t option, const uint8_t* payload, size_t length);

}  // namespace telnet

#endif
