/*
 * Plays the server's end of the telnet Com Port option (RFC 2217) without touching a socket. Bytes
 * from the client go through take, which leaves what the session may act on in events and the
 * bytes to send back in answers. Negotiation goes to options_, Com Port commands to take_com_port
 * and from there to take_control. The client's settings are stored, and its two masks decide which
 * bits append_line_state and append_modem_state send; the latter also remembers the lines for its
 * next comparison.
 */
#include "rfc2217_server.h"

#include "hex_text.h"
#include "platform/nullmodem/nullmodem.h"
#include "platform/telnet/com_port_option.h"

namespace device {

using namespace telnet;

namespace {

const char SIGNATURE_TEXT[] = "qv715-device";
const size_t BAUDRATE_BYTES = 4;
const uint8_t MIN_DATA_SIZE = 5;
const uint8_t MAX_DATA_SIZE = 8;

// SET-CONTROL's values for flow control, outbound and inbound.
const uint8_t FLOW_REQUEST = 0;
const uint8_t FLOW_HARDWARE = 3;
const uint8_t INBOUND_FLOW_REQUEST = 13;
const uint8_t INBOUND_FLOW_FIRST = 14;
const uint8_t INBOUND_FLOW_LAST = 19;

// Indexed by the value on the wire, which starts at 1, so the ? at index 0 only fills the gap;
// stop size 3, for one, is named 1.5.
const char* const PARITY_NAMES[] = {"?", "none", "odd", "even", "mark", "space"};
const char* const STOP_NAMES[] = {"?", "1", "2", "1.5"};

}  // namespace

// The server enables BINARY and SGA on its side and lets the client enable
// them and the Com Port option on its; everything else is refused.
Rfc2217Server::Rfc2217Server()
    : options_({OPTION_BINARY, OPTION_SGA}, {OPTION_BINARY, OPTION_SGA, OPTION_COM_PORT})
{}

// Requests BINARY and SGA in both directions but the Com Port option only of the client, in line
// with the two lists given to options_. The client's replies come back through take.
void Rfc2217Server::greet(std::string& wire)
{
    options_.request_local(OPTION_BINARY, wire);
    options_.request_remote(OPTION_BINARY, wire);
    options_.request_local(OPTION_SGA, wire);
    options_.request_remote(OPTION_SGA, wire);
    options_.request_remote(OPTION_COM_PORT, wire);
}

// Returns false on a parser fault or when options_.receive fails; the remaining bytes are then
// left unread, while events and answers gathered so far stay in place. Events keep the order of
// the bytes, so a line change lands between the data sent before and after it.
bool Rfc2217Server::take(const uint8_t* bytes, size_t count, std::vector<ClientEvent>& events,
                         std::string& answers)
{
    for (size_t i = 0; i < count; ++i) {
        Event e;
        if (!parser_.feed(bytes[i], e))
            continue;
        switch (e.kind) {
        case Event::Data:
            events.push_back(ClientEvent{ClientEvent::Data, e.byte, {}});
            break;
        case Event::Command:
            break;
        case Event::Negotiation: {
            // Read before receive can change it: comparing before and after sends the report when
            // the option becomes enabled, not on each negotiation that finds it already on.
            const bool had_com_port = options_.remote_enabled(OPTION_COM_PORT);
            if (!options_.receive(e.byte, e.option, answers))
                return false;
            // As soon as the client has the option, it learns the modem
            // lines as they stand; a client may wait for that first report.
            if (!had_com_port && options_.remote_enabled(OPTION_COM_PORT))
                append_notification(answers, com_port::NOTIFY_MODEMSTATE, modem_state_);
            break;
        }
        case Event::Subnegotiation:
            if (e.option == OPTION_COM_PORT)
                take_com_port(e.payload, e.length, events, answers);
            break;
        case Event::Fault:
            return false;
        }
    }
    return true;
}

void Rfc2217Server::answer(std::string& answers, uint8_t code, const uint8_t* value, size_t length) const
{
    // Room for the code and the longest answer, the 12 characters of the signature; the array's
    // terminating zero leaves one byte spare.
    uint8_t payload[1 + sizeof SIGNATURE_TEXT];
    payload[0] = static_cast<uint8_t>(code + com_port::SERVER_OFFSET);
    for (size_t i = 0; i < length && i + 1 < sizeof payload; ++i)
        payload[i + 1] = value[i];
    append_subnegotiation(answers, OPTION_COM_PORT, payload, 1 + length);
}

uint8_t Rfc2217Server::lines() const
{
    uint8_t control = 0;
    if (dtr_)
        control |= nullmodem::CONTROL_DTR;
    if (rts_)
        control |= nullmodem::CONTROL_RTS;
    if (break_)
        control |= nullmodem::CONTROL_BREAK;
    return control;
}

// Acts on one Com Port command: the first payload byte is the code, the rest its value. For data
// size, parity and stop size the answer carries the value now in force, so a refused or absent
// value gets the old one back: with 8 data bits set, asking for 9 changes nothing and answers 8.
void Rfc2217Server::take_com_port(const uint8_t* payload, size_t length, std::vector<ClientEvent>& events,
                                  std::string& answers)
{
    if (length == 0)
        return;
    const uint8_t code = payload[0];
    const uint8_t* value = payload + 1;
    const size_t n = length - 1;
    auto note = [&](const std::string& text) { events.push_back(ClientEvent{ClientEvent::Note, 0, text}); };
    switch (code) {
    case com_port::SIGNATURE:
        // An empty signature is the client asking for this side's; one with text is the client
        // naming itself and gets no answer.
        if (n == 0) {
            answer(answers, code, reinterpret_cast<const uint8_t*>(SIGNATURE_TEXT),
                   sizeof SIGNATURE_TEXT - 1);
        } else {
            note("signature " + std::string(reinterpret_cast<const char*>(value), n));
        }
        break;
    case com_port::SET_BAUDRATE: {
        if (n < BAUDRATE_BYTES)
            return;
        // Big-endian: 00 00 25 80 is 0x2580, or 9600. The casts come before the shifts because a
        // uint8_t is promoted to a signed int, which a top byte of 0x80 or more would overflow
        // when shifted by 24.
        const uint32_t asked = static_cast<uint32_t>(value[0]) << 24 | static_cast<uint32_t>(value[1]) << 16 |
            static_cast<uint32_t>(value[2]) << 8 | value[3];
        if (asked != com_port::REQUEST) {
            baud_ = asked;
            note("set baud " + std::to_string(baud_));
        }
        const uint8_t now[BAUDRATE_BYTES] = {static_cast<uint8_t>(baud_ >> 24),
                                             static_cast<uint8_t>(baud_ >> 16),
                                             static_cast<uint8_t>(baud_ >> 8), static_cast<uint8_t>(baud_)};
        answer(answers, code, now, sizeof now);
        break;
    }
    case com_port::SET_DATASIZE:
        if (n >= 1 && value[0] >= MIN_DATA_SIZE && value[0] <= MAX_DATA_SIZE) {
            data_size_ = value[0];
            note("set datasize " + std::to_string(data_size_));
        }
        answer(answers, code, data_size_);
        break;
    case com_port::SET_PARITY:
        if (n >= 1 && value[0] >= com_port::PARITY_NONE && value[0] <= com_port::PARITY_SPACE) {
            parity_ = value[0];
            note(std::string("set parity ") + PARITY_NAMES[parity_]);
        }
        answer(answers, code, parity_);
        break;
    case com_port::SET_STOPSIZE:
        if (n >= 1 && value[0] >= com_port::STOPSIZE_1 && value[0] <= com_port::STOPSIZE_1_5) {
            stop_size_ = value[0];
            note(std::string("set stopsize ") + STOP_NAMES[stop_size_]);
        }
        answer(answers, code, stop_size_);
        break;
    case com_port::SET_CONTROL:
        if (n >= 1)
            take_control(value[0], events, answers);
        break;
    case com_port::SET_LINESTATE_MASK:
        if (n >= 1) {
            linestate_mask_ = value[0];
            note("set linestate-mask " + hex_byte(linestate_mask_));
            answer(answers, code, linestate_mask_);
        }
        break;
    case com_port::SET_MODEMSTATE_MASK:
        if (n >= 1) {
            modemstate_mask_ = value[0];
            note("set modemstate-mask " + hex_byte(modemstate_mask_));
            answer(answers, code, modemstate_mask_);
        }
        break;
    case com_port::PURGE_DATA:
        // A purge is only noted and echoed back; a value out of range gets neither.
        if (n >= 1 && value[0] >= com_port::PURGE_RECEIVE && value[0] <= com_port::PURGE_BOTH) {
            note("purge " + std::to_string(value[0]));
            answer(answers, code, value[0]);
        }
        break;
    case com_port::FLOWCONTROL_SUSPEND:
        note("flow suspend");  // the device's bytes are timed by its script
        break;
    case com_port::FLOWCONTROL_RESUME:
        note("flow resume");
        break;
    default:
        break;  // notifications are the server's to send, not to take
    }
}

// The reply starts as an echo of the value, which suits a setting; the request cases replace it
// with the stored state. With DTR on, CONTROL_DTR_REQUEST is answered CONTROL_DTR_ON and raises no
// event.
void Rfc2217Server::take_control(uint8_t value, std::vector<ClientEvent>& events, std::string& answers)
{
    bool lines_changed = false;
    uint8_t reply = value;
    switch (value) {
    case FLOW_REQUEST:
        reply = outbound_flow_;
        break;
    case com_port::CONTROL_BREAK_REQUEST:
        reply = break_ ? com_port::CONTROL_BREAK_ON : com_port::CONTROL_BREAK_OFF;
        break;
    case com_port::CONTROL_DTR_REQUEST:
        reply = dtr_ ? com_port::CONTROL_DTR_ON : com_port::CONTROL_DTR_OFF;
        break;
    case com_port::CONTROL_RTS_REQUEST:
        reply = rts_ ? com_port::CONTROL_RTS_ON : com_port::CONTROL_RTS_OFF;
        break;
    case INBOUND_FLOW_REQUEST:
        reply = inbound_flow_;
        break;
    case com_port::CONTROL_BREAK_ON:
    case com_port::CONTROL_BREAK_OFF:
        break_ = value == com_port::CONTROL_BREAK_ON;
        lines_changed = true;
        break;
    case com_port::CONTROL_DTR_ON:
    case com_port::CONTROL_DTR_OFF:
        dtr_ = value == com_port::CONTROL_DTR_ON;
        lines_changed = true;
        break;
    case com_port::CONTROL_RTS_ON:
    case com_port::CONTROL_RTS_OFF:
        rts_ = value == com_port::CONTROL_RTS_ON;
        lines_changed = true;
        break;
    default:
        if (value >= com_port::CONTROL_FLOW_NONE && value <= FLOW_HARDWARE) {
            outbound_flow_ = value;
            events.push_back(ClientEvent{ClientEvent::Note, 0, "set control flow " + std::to_string(value)});
        } else if (value >= INBOUND_FLOW_FIRST && value <= INBOUND_FLOW_LAST) {
            inbound_flow_ = value;
            events.push_back(
                ClientEvent{ClientEvent::Note, 0, "set control inbound " + std::to_string(value)});
        } else {
            return;  // no such value: nothing to answer
        }
        break;
    }
    // True for an on or off command even when the line already stood that way, so a repeated
    // CONTROL_DTR_ON yields another Lines event.
    if (lines_changed)
        events.push_back(ClientEvent{ClientEvent::Lines, lines(), {}});
    answer(answers, com_port::SET_CONTROL, reply);
}

void Rfc2217Server::append_data(std::string& wire, uint8_t byte) const
{
    uint8_t pair[2];
    wire.append(reinterpret_cast<const char*>(pair), encode_data(byte, pair));
}

// Reports the lines with a delta bit for each that differs from the stored state. With only DSR on
// before and CTS and DSR on now, the state holds CTS, DSR and DELTA_CTS. Returns false, with
// nothing appended, when the mask leaves no bit.
bool Rfc2217Server::append_modem_state(std::string& wire, bool cts, bool dsr, bool dcd)
{
    uint8_t state = 0;
    if (cts)
        state |= com_port::MODEMSTATE_CTS;
    if (dsr)
        state |= com_port::MODEMSTATE_DSR;
    if (dcd)
        state |= com_port::MODEMSTATE_DCD;
    const uint8_t changed =
        (state ^ modem_state_) & (com_port::MODEMSTATE_CTS | com_port::MODEMSTATE_DSR | com_port::MODEMSTATE_DCD);
    if (changed & com_port::MODEMSTATE_CTS)
        state |= com_port::MODEMSTATE_DELTA_CTS;
    if (changed & com_port::MODEMSTATE_DSR)
        state |= com_port::MODEMSTATE_DELTA_DSR;
    if (changed & com_port::MODEMSTATE_DCD)
        state |= com_port::MODEMSTATE_DELTA_DCD;
    // Stored before the mask is applied, so a change the client masked out still becomes the base
    // for the next deltas and is not reported late as new.
    modem_state_ = state & com_port::MODEMSTATE_INPUTS;
    const uint8_t shown = state & modemstate_mask_;
    if (shown == 0)
        return false;
    append_notification(wire, com_port::NOTIFY_MODEMSTATE, shown);
    return true;
}

void Rfc2217Server::append_notification(std::string& wire, uint8_t code, uint8_t value) const
{
    const uint8_t payload[] = {static_cast<uint8_t>(com_port::SERVER_OFFSET + code), value};
    append_subnegotiation(wire, OPTION_COM_PORT, payload, sizeof payload);
}

// Keeps no record of earlier bits, unlike append_modem_state: each call with an unmasked bit sends
// a notification.
bool Rfc2217Server::append_line_state(std::string& wire, uint8_t bits) const
{
    const uint8_t shown = bits & linestate_mask_;
    if (shown == 0)
        return false;
    append_notification(wire, com_port::NOTIFY_LINESTATE, shown);
    return true;
}

}  // namespace device
