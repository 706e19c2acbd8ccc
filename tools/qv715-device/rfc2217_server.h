// The device's end of an RFC 2217 connection: the simulator as a network
// serial server, the driver (or a relay in front of it) as the client.
//
// What the client sends comes out as the same events as on the null-modem
// stream: data bytes, and its DTR, RTS and break (from SET-CONTROL) as line
// changes; every other Com Port command is answered as RFC 2217 asks (the
// value taken, or the present one for a request) and noted for the trace.
// Towards the client the device's CTS and DSR go out as NOTIFY-MODEMSTATE
// and its line errors and breaks as NOTIFY-LINESTATE, each within the masks
// the client has set.
#ifndef QV715_DEVICE_RFC2217_SERVER_H
#define QV715_DEVICE_RFC2217_SERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/telnet/negotiation.h"
#include "platform/telnet/telnet.h"

namespace device {

// One thing the client did, in the order it came.
struct ClientEvent {
    enum Kind {
        Data,   // `value`: a data byte
        Lines,  // `value`: nullmodem CONTROL_DTR, CONTROL_RTS, CONTROL_BREAK
        Note    // `note`: a setting or request, for the trace
    };
    Kind kind;
    uint8_t value = 0;
    std::string note;
};

class Rfc2217Server {
public:
    Rfc2217Server();

    // The server's opening requests: BINARY and SGA both ways, and the
    // client's Com Port option.
    void greet(std::string& wire);

    // Takes what the client sent.  Appends its events and the answers due
    // at once; false when the client broke the Telnet protocol.
    bool take(const uint8_t* bytes, size_t count, std::vector<ClientEvent>& events, std::string& answers);

    // Towards the client.  A data byte, 0xFF doubled.
    void append_data(std::string& wire, uint8_t byte) const;
    // CTS and DSR (and DCD, which only the loop-back plug drives), with
    // the change bits against what was last reported.  Returns false
    // (nothing appended) when the client's mask hides it all.
    bool append_modem_state(std::string& wire, bool cts, bool dsr, bool dcd = false);
    // LINESTATE bits (overrun, parity, framing, break); false when masked.
    bool append_line_state(std::string& wire, uint8_t bits) const;

private:
    void take_com_port(const uint8_t* payload, size_t length, std::vector<ClientEvent>& events,
                       std::string& answers);
    void take_control(uint8_t value, std::vector<ClientEvent>& events, std::string& answers);
    void answer(std::string& answers, uint8_t code, const uint8_t* value, size_t length) const;
    void answer(std::string& answers, uint8_t code, uint8_t value) const { answer(answers, code, &value, 1); }
    uint8_t lines() const;
    void append_notification(std::string& wire, uint8_t code, uint8_t value) const;

    telnet::Parser parser_;
    telnet::Negotiation options_;

    // The port as the client has set it.
    uint32_t baud_ = 9600;
    uint8_t data_size_ = 8;
    uint8_t parity_ = 1;     // none
    uint8_t stop_size_ = 1;  // one
    uint8_t outbound_flow_ = 1;
    uint8_t inbound_flow_ = 14;
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;
    uint8_t linestate_mask_ = 0;  // RFC 2217's defaults
    uint8_t modemstate_mask_ = 0xFF;
    uint8_t modem_state_ = 0;  // as last reported
};

}  // namespace device

#endif
