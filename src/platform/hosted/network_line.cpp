/*
 * Turns a connection made by the caller's connect function into a line that owns the channel. A
 * tcp: target's line starts once connected; an rfc2217: target's must also reach agreement before
 * a deadline.
 */
#include "platform/hosted/network_line.h"

#include <chrono>

#include "platform/hosted/rfc2217_line.h"
#include "platform/hosted/tcp_line.h"

namespace hosted {

namespace {

const uint64_t NS_PER_MS = 1000000;

std::unique_ptr<QueuedLine> connect_rfc2217(const lines::LineTarget& target, ConnectChannel connect)
{
    // One limit for the connection and the agreement together.
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<OsChannel> channel = connect(target.host, target.port, Rfc2217Line::OPEN_TIMEOUT_MS);
    if (!channel)
        return nullptr;
    const auto spent = std::chrono::steady_clock::now() - started;
    const uint64_t spent_ns = static_cast<uint64_t>(std::chrono::nanoseconds(spent).count());
    const uint64_t limit_ns = Rfc2217Line::OPEN_TIMEOUT_MS * NS_PER_MS;
    // The time spent is measured on steady_clock, but the deadline must be on the channel's own
    // clock, which may differ, so only the remainder is carried over: 300 ms spent connecting
    // leaves the limit less 300 ms. An overspent limit gives a deadline of now, since the unsigned
    // subtraction would wrap.
    const uint64_t deadline = channel->now_ns() + (spent_ns < limit_ns ? limit_ns - spent_ns : 0);
    return Rfc2217Line::open_until(std::move(channel), deadline);
}

}  // namespace

std::unique_ptr<QueuedLine> open_network_line(const lines::LineTarget& target, ConnectChannel connect,
                                              std::string* why)
{
    const bool rfc2217 = target.kind == lines::LineTarget::Kind::rfc2217;
    std::unique_ptr<QueuedLine> line;
    if (rfc2217) {
        line = connect_rfc2217(target, connect);
    } else if (std::unique_ptr<OsChannel> channel =
                   connect(target.host, target.port, TcpLine::CONNECT_TIMEOUT_MS)) {
        line = TcpLine::start(std::move(channel));
    }
    // On success `why` is left untouched, so callers should go by the returned pointer.
    if (!line && why != nullptr)
        *why = "the TCP peer " + target.host + ":" + target.port +
            (rfc2217 ? " refused, did not answer or did not agree to the Com Port option"
                     : " refused or did not answer");
    return line;
}

}  // namespace hosted
