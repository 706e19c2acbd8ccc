// A network serial server as the line behind a COM port, on Linux and
// Windows alike: a TCP connection speaking Telnet with the Com Port Control
// option of RFC 2217, the driver's side being the client
// (platform/hosted/com_port_client.h says what it sends and what it makes
// of the server's reports).
//
// Opening waits, until the deadline, for the server's agreement to the Com
// Port option; a server that refuses it, or says nothing in time, leaves
// the port without a UART.  A server that breaks the Telnet protocol ends
// the line, with the reason why_gone() gives, as does a closed connection:
// what it sent before is delivered, then CTS and DSR drop and nothing more
// arrives.
#ifndef QV715_HOSTED_RFC2217_LINE_H
#define QV715_HOSTED_RFC2217_LINE_H

#include <memory>
#include <string>

#include "platform/hosted/queued_line.h"
#include "platform/hosted/com_port_client.h"

namespace hosted {

class Rfc2217Line : public QueuedLine {
public:
    // Connection and agreement to the Com Port option, together.
    static constexpr int OPEN_TIMEOUT_MS = 3000;

    // Over a connected channel; nullptr when the server does not agree by
    // deadline_ns (on the channel's clock), and then `why`, when given,
    // says what it did instead, to follow the server's name.
    static std::unique_ptr<Rfc2217Line> open_until(std::unique_ptr<OsChannel> channel, uint64_t deadline_ns,
                                                   std::string* why = nullptr);

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    explicit Rfc2217Line(std::unique_ptr<OsChannel> channel) : QueuedLine(std::move(channel)) {}
    bool agree_until(uint64_t deadline_ns, std::string& why);
    void decode(const uint8_t* bytes, size_t count) override;

    telnet::ComPortClient client_;
};

}  // namespace hosted

#endif
