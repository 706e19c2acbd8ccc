// A network serial server as the line behind a COM port, through winsock: a
// TCP connection speaking Telnet with the Com Port Control option of RFC
// 2217, the driver's side being the client, as in the Linux build
// (platform/telnet/com_port_client.h says what it sends and what it makes
// of the server's reports).
//
// Opening waits, within OPEN_TIMEOUT_MS in all, for the connection and for
// the server's agreement to the Com Port option; a server that refuses it,
// or says nothing in time, leaves the port without a UART.  A server that
// breaks the Telnet protocol ends the line, as does a closed connection:
// CTS and DSR drop and nothing more arrives.
#ifndef QV715_WIN_RFC2217_LINE_H
#define QV715_WIN_RFC2217_LINE_H

#include <memory>
#include <string>

#include "platform/telnet/com_port_client.h"
#include "platform/win/socket_line.h"

namespace win {

class Rfc2217Line : public SocketLine {
public:
    // Connection and agreement to the Com Port option, together.
    static constexpr int OPEN_TIMEOUT_MS = 3000;

    // nullptr when the server cannot be reached, or does not agree, in time.
    static std::unique_ptr<Rfc2217Line> connect(const std::string& host, const std::string& port);

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    explicit Rfc2217Line(SOCKET s) : SocketLine(s) {}
    bool open_until(uint64_t deadline_ns);
    void decode(const uint8_t* bytes, size_t count) override;

    telnet::ComPortClient client_;
};

}  // namespace win

#endif
