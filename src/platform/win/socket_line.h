// A TCP peer as the line behind a COM port, through winsock, speaking the
// null-modem byte protocol (platform/nullmodem) as the Linux build's TCP line
// does: the driver's side is the client, each character goes out as the
// UART model finishes it, and a peer that closes the connection leaves a
// silent line (CTS and DSR low, nothing more arriving).
#ifndef QV715_WIN_SOCKET_LINE_H
#define QV715_WIN_SOCKET_LINE_H

#include <winsock2.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/nullmodem/nullmodem.h"
#include "platform/bus_wait/waiting_line.h"

namespace win {

class SocketLine : public buswait::WaitingLine {
public:
    static constexpr int CONNECT_TIMEOUT_MS = 3000;

    // nullptr when the peer cannot be reached in time.
    static std::unique_ptr<SocketLine> connect(const std::string& host, const std::string& port);
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    // Keeps a lock file open for as long as the line lives.
    void hold_lock(HANDLE lock) { lock_ = lock; }

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // Waits on the socket's event (WSAEventSelect): input, room for pending
    // output, or the peer closing.
    void wait_for_input(uint64_t max_ns) override;
    // The peer's modem changes come as bytes on the socket.
    bool modem_changes_unannounced() const override { return false; }
    // The peer closed the connection, or it failed.
    bool gone() const { return gone_; }

private:
    explicit SocketLine(SOCKET s);
    void pump();
    void send_bytes(const uint8_t* bytes, size_t count);
    void flush();
    void send_control();
    void decode(const uint8_t* bytes, size_t count);
    void mark_gone();

    SOCKET socket_;
    WSAEVENT event_ = WSA_INVALID_EVENT;
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    bool gone_ = false;
    bool drained_ = false;
    bool receiver_had_room_ = true;
    std::deque<uart::RxChar> rx_;
    std::string pending_out_;
    nullmodem::Decoder decoder_;
    uint8_t modem_status_ = 0;
    bool rts_ = false;
    bool dtr_ = false;
    bool break_ = false;
};

}  // namespace win

#endif
