// A TCP peer as the line behind a COM port, speaking the null-modem byte
// protocol (platform/nullmodem).  The driver's side is the client.  The
// UART model paces what is sent, so bytes go out one character at a time as
// the transmitter finishes them.  A peer that closes the connection leaves a
// silent line: CTS and DSR drop and nothing more arrives.
#ifndef QV715_HOST_TCP_LINE_H
#define QV715_HOST_TCP_LINE_H

#include <memory>
#include <string>

#include "platform/host/buffered_line.h"
#include "platform/nullmodem/uart_side.h"

namespace host {

class TcpLine : public BufferedLine {
public:
    // How long a connection attempt may take before the port counts as absent.
    static constexpr int CONNECT_TIMEOUT_MS = 3000;

    // nullptr when the peer cannot be reached in time.
    static std::unique_ptr<TcpLine> connect(const std::string& host, const std::string& port);
    // Over a connected stream socket (tests use a socketpair).
    static std::unique_ptr<TcpLine> adopt(int fd);
    ~TcpLine() override;

    // Keeps a lock file's descriptor open for as long as the line lives.
    void hold_lock(int lock_fd) { lock_fd_ = lock_fd; }

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // The peer's modem changes travel on the socket with the data.
    bool modem_changes_unannounced() const override { return false; }

private:
    explicit TcpLine(int fd);
    void decode(const uint8_t* bytes, size_t count) override;
    bool zero_read_is_end() const override { return true; }
    void send_control();

    nullmodem::UartSide side_;
    int lock_fd_ = -1;
};

}  // namespace host

#endif
