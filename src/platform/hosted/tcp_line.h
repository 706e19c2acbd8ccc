// A TCP peer as the line behind a COM port, speaking the null-modem byte
// protocol (platform/nullmodem), on Linux and Windows alike.  The driver's
// side is the client.  The UART model paces what is sent, so bytes go out
// one character at a time as the transmitter finishes them.  A peer that
// closes the connection leaves a line that goes silent: what it sent before
// is delivered, then CTS and DSR drop and nothing more arrives.
#ifndef QV715_HOSTED_TCP_LINE_H
#define QV715_HOSTED_TCP_LINE_H

#include <memory>

#include "platform/hosted/queued_line.h"
#include "platform/hosted/uart_side.h"

namespace hosted {

class TcpLine : public QueuedLine {
public:
    // How long a connection attempt may take before the port counts as absent.
    static constexpr int CONNECT_TIMEOUT_MS = 3000;

    // Over a connected channel: the peer learns the state of the lines at
    // once.
    static std::unique_ptr<TcpLine> start(std::unique_ptr<OsChannel> channel);

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    explicit TcpLine(std::unique_ptr<OsChannel> channel) : QueuedLine(std::move(channel)) {}
    void decode(const uint8_t* bytes, size_t count) override;
    void send_control();

    nullmodem::UartSide side_;
};

}  // namespace hosted

#endif
