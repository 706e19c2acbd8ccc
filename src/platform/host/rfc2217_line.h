// A network serial server as the line behind a COM port: a TCP connection
// speaking Telnet with the Com Port Control option of RFC 2217, the driver's
// side being the client.
//
// Opening waits, within OPEN_TIMEOUT_MS in all, for the connection and for
// the server's agreement to the Com Port option; a server that refuses it,
// or says nothing in time, leaves the port without a UART.  From then on
// nothing waits for an answer: the UART's settings go out as it is
// programmed (speed, word length, parity, stop bits, break, DTR, RTS), data
// goes out as the transmitter finishes each character, and whatever the
// server reports is taken when it comes:
// - NOTIFY-MODEMSTATE sets CTS, DSR, RI and DCD;
// - NOTIFY-LINESTATE's overrun, parity, framing and break bits mark the next
//   data byte received with those errors (a break also as a framing error,
//   as a UART sees one), so that the UART shows them in LSR when that byte
//   is the one to read.
// A server that breaks the Telnet protocol (a subnegotiation that does not
// end, a command inside one, endless negotiation) ends the line, as does a
// closed connection: CTS and DSR drop and nothing more arrives.
#ifndef QV715_HOST_RFC2217_LINE_H
#define QV715_HOST_RFC2217_LINE_H

#include <memory>
#include <string>

#include "platform/host/buffered_line.h"
#include "platform/telnet/negotiation.h"
#include "platform/telnet/telnet.h"

namespace host {

class Rfc2217Line : public BufferedLine {
public:
    // Connection and agreement to the Com Port option, together.
    static constexpr int OPEN_TIMEOUT_MS = 3000;
    // What the line asks the server to report.
    static const uint8_t LINESTATE_MASK;
    static const uint8_t MODEMSTATE_MASK;

    // nullptr when the server cannot be reached, or does not agree, in time.
    static std::unique_ptr<Rfc2217Line> connect(const std::string& host, const std::string& port);
    // Over a connected stream socket (tests use a socketpair).
    static std::unique_ptr<Rfc2217Line> adopt(int fd, int timeout_ms = OPEN_TIMEOUT_MS);
    ~Rfc2217Line() override;

    // Keeps a lock file's descriptor open for as long as the line lives.
    void hold_lock(int lock_fd) { lock_fd_ = lock_fd; }

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    explicit Rfc2217Line(int fd);
    bool open_within(int timeout_ms);
    void decode(const uint8_t* bytes, size_t count) override;
    bool zero_read_is_end() const override { return true; }
    // The server reports modem changes in NOTIFY-MODEMSTATE, on the socket.
    bool modem_changes_unannounced() const override { return false; }

    void take_com_port(const uint8_t* payload, size_t length);
    void send_com_port(uint8_t code, const uint8_t* value, size_t length);
    void send_com_port(uint8_t code, uint8_t value) { send_com_port(code, &value, 1); }
    void set_control(bool first, bool& state, bool on, uint8_t on_code, uint8_t off_code);
    void protocol_fault();

    telnet::Parser parser_;
    telnet::Negotiation options_;
    uint8_t modem_state_ = 0;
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
    int lock_fd_ = -1;
};

}  // namespace host

#endif
