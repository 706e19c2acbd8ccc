// A TCP peer as the line behind a COM port, speaking the null-modem byte
// protocol (platform/nullmodem) as the Linux build's TCP line does: the
// driver's side is the client, and each character goes out as the UART
// model finishes it.
#ifndef QV715_WIN_TCP_LINE_H
#define QV715_WIN_TCP_LINE_H

#include <memory>
#include <string>

#include "platform/nullmodem/uart_side.h"
#include "platform/win/socket_line.h"

namespace win {

class TcpLine : public SocketLine {
public:
    static constexpr int CONNECT_TIMEOUT_MS = 3000;

    // nullptr when the peer cannot be reached in time.
    static std::unique_ptr<TcpLine> connect(const std::string& host, const std::string& port);

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;

private:
    explicit TcpLine(SOCKET s) : SocketLine(s) {}
    void decode(const uint8_t* bytes, size_t count) override;
    void send_control();

    nullmodem::UartSide side_;
};

}  // namespace win

#endif
