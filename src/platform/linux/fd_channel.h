// The Linux OS channel (platform/hosted/os_channel.h): a non-blocking file
// descriptor (a socket or a tty) with read, send or write, and ppoll, on
// CLOCK_MONOTONIC.  The descriptor is the channel's and closes with it.
#ifndef QV715_LINUX_FD_CHANNEL_H
#define QV715_LINUX_FD_CHANNEL_H

#include <memory>
#include <string>

#include "platform/hosted/os_channel.h"

namespace linux_os {

class FdChannel : public hosted::OsChannel {
public:
    // `zero_read_is_end`: whether a read of 0 bytes means the far end has
    // gone (a socket), or only that nothing is waiting (a tty in
    // non-blocking raw mode, where a hang-up shows as POLLHUP or EIO).
    FdChannel(int fd, bool zero_read_is_end) : fd_(fd), zero_read_is_end_(zero_read_is_end) {}
    ~FdChannel() override;
    FdChannel(const FdChannel&) = delete;
    FdChannel& operator=(const FdChannel&) = delete;

    Io read_some(uint8_t* buffer, size_t size, size_t& count) override;
    Io write_some(const uint8_t* bytes, size_t size, size_t& count) override;
    Ready wait_until(uint64_t deadline_ns, bool want_output) override;

    int fd() const { return fd_; }
    // A second descriptor whose readiness also ends a wait, as input: an
    // eventfd that another thread writes (the modem watch).  Not owned.
    void also_wake_on(int fd) { wake_fd_ = fd; }

private:
    int fd_;
    bool zero_read_is_end_;
    int wake_fd_ = -1;
};

// A connected stream socket as a channel: non-blocking, no batching of small
// writes; nullptr (the socket closed) when it cannot be set up.
std::unique_ptr<FdChannel> socket_channel(int fd);
}  // namespace linux_os

#endif
