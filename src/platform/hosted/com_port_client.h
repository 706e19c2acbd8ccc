// The client's side of the Com Port Control option (RFC 2217) for a serial
// line behind a COM port: what the driver's end says and makes of what the
// server says, with no connection of its own.  The hosted lines (a socket on
// Linux, winsock on Windows) feed it what arrives and send what it appends
// to `out`, in order, each call's bytes in one piece.
//
// The opening asks for a transparent 8-bit path both ways with no go-ahead
// and for the Com Port option on our side; the line is open once the server
// agrees to that option.  From then on nothing waits for an answer: the
// UART's settings go out as it is programmed (speed, word length, parity,
// stop bits, break, DTR, RTS) and whatever the server reports is taken when
// it comes:
// - NOTIFY-MODEMSTATE sets CTS, DSR, RI and DCD;
// - NOTIFY-LINESTATE's overrun, parity, framing and break bits mark the next
//   data byte received with those errors (a break also as a framing error,
//   as a UART sees one), so that the UART shows them in LSR when that byte
//   is the one to read.
// Data and modem changes join the line's arrival queue in the stream's
// order (platform/arrival_queue/arrival_queue.h).
// A server that breaks the Telnet protocol (a subnegotiation that does not
// end, a command inside one, endless negotiation) ends the line.
#ifndef QV715_HOSTED_COM_PORT_CLIENT_H
#define QV715_HOSTED_COM_PORT_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/arrival_queue/arrival_queue.h"
#include "platform/telnet/negotiation.h"
#include "platform/telnet/telnet.h"

namespace telnet {

class ComPortClient {
public:
    // What the line asks the server to report.
    static const uint8_t LINESTATE_MASK;
    static const uint8_t MODEMSTATE_MASK;

    ComPortClient();

    // The option requests that open the connection.
    void open(std::string& out);
    // The server has agreed to the Com Port option, or refused it.
    bool agreed() const { return options_.local_enabled(OPTION_COM_PORT); }
    bool refused() const { return options_.local_refused(OPTION_COM_PORT); }
    // Once agreed: the report masks and no flow control of the server's.
    void settle(std::string& out);

    // Takes bytes from the server: data characters (with the errors reported
    // ahead of them) and modem changes onto `rx`, answers due onto `out`.
    // False once the server has broken the protocol; nothing more is taken
    // then.
    bool take(const uint8_t* bytes, size_t count, arrival::ArrivalQueue& rx, std::string& out);
    bool faulted() const { return faulted_; }
    // How the server broke the protocol, once faulted(), for people.
    const char* fault_reason() const { return fault_reason_; }

    // The UART's settings and outputs: only what changed goes out, and
    // everything at the first telling.
    void configure(uint32_t baud, uint8_t lcr, std::string& out);
    void set_modem_outputs(uint8_t mcr, std::string& out);
    // One data byte on the wire (0xFF doubled).
    static void transmit(uint8_t byte, std::string& out);

private:
    void take_com_port(const uint8_t* payload, size_t length, arrival::ArrivalQueue& rx, std::string& out);
    static void send_com_port(uint8_t code, const uint8_t* value, size_t length, std::string& out);
    static void send_com_port(uint8_t code, uint8_t value, std::string& out)
    {
        send_com_port(code, &value, 1, out);
    }
    static void set_control(bool first, bool& state, bool on, uint8_t on_code, uint8_t off_code,
                            std::string& out);

    Parser parser_;
    Negotiation options_;
    bool faulted_ = false;
    const char* fault_reason_ = "";
    uint8_t pending_errors_ = 0;  // from NOTIFY-LINESTATE, for the next data byte

    // What the server was last told; nothing until the first setting.
    bool told_ = false;
    uint32_t baud_ = 0;
    uint8_t data_size_ = 0;
    uint8_t parity_ = 0;
    uint8_t stop_size_ = 0;
    bool break_ = false;
    bool outputs_told_ = false;
    bool dtr_ = false;
    bool rts_ = false;
};

}  // namespace telnet

#endif
