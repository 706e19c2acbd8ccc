// A network serial server as the line behind a COM port: a TCP connection
// speaking Telnet with the Com Port Control option of RFC 2217, the driver's
// side being the client (platform/telnet/com_port_client.h says what it
// sends and what it makes of the server's reports).
//
// Opening waits, within OPEN_TIMEOUT_MS in all, for the connection and for
// the server's agreement to the Com Port option; a server that refuses it,
// or says nothing in time, leaves the port without a UART.  A server that
// breaks the Telnet protocol ends the line, as does a closed connection:
// CTS and DSR drop and nothing more arrives.
#ifndef QV715_HOST_RFC2217_LINE_H
#define QV715_HOST_RFC2217_LINE_H

#include <memory>
#include <string>

#include "platform/host/buffered_line.h"
#include "platform/telnet/com_port_client.h"

namespace host {

class Rfc2217Line : public BufferedLine {
public:
    // Connection and agreement to the Com Port option, together.
    static constexpr int OPEN_TIMEOUT_MS = 3000;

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
    // What the client has to say, in one piece.
    void send_out(const std::string& bytes);

    telnet::ComPortClient client_;
    int lock_fd_ = -1;
};

}  // namespace host

#endif
