// The Windows OS channel (platform/hosted/os_channel.h) of the network
// lines: a non-blocking winsock socket with its event (WSAEventSelect for
// input, room for output and the peer's close), on the performance counter.
// The socket is the channel's and closes with it.
#ifndef QV715_WINDOWS_SOCKET_CHANNEL_H
#define QV715_WINDOWS_SOCKET_CHANNEL_H

#include <winsock2.h>

#include <memory>
#include <string>

#include "platform/hosted/os_channel.h"

namespace win {

class SocketChannel : public hosted::OsChannel {
public:
    ~SocketChannel() override;
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    Io read_some(uint8_t* buffer, size_t size, size_t& count) override;
    Io write_some(const uint8_t* bytes, size_t size, size_t& count) override;
    Ready wait_until(uint64_t deadline_ns, bool want_output) override;

    // A TCP connection to host:port within timeout_ms, as a channel; nullptr
    // when none is made, with `fault` saying why (hosted::os_connect).
    static std::unique_ptr<hosted::OsChannel> connect(const std::string& host, const std::string& port,
                                                      int timeout_ms, std::string& fault);

private:
    explicit SocketChannel(SOCKET s) : socket_(s) {}

    SOCKET socket_;
    WSAEVENT event_ = WSA_INVALID_EVENT;
};

}  // namespace win

#endif
