/*
 * Runs a serial line over a socket, with client_ keeping the protocol state and this class moving
 * the bytes. Opening ends in adopt(), where open_within() sends the option requests, feeds the
 * replies to decode() until the server agrees, then sends the first settings. After that each
 * setter collects the client's bytes in a string and sends it whole, and modem_inputs() calls
 * pump() before it asks the arrival queue.
 */
#include "platform/host/rfc2217_line.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/host/monotonic_time.h"
#include "platform/host/tcp_connect.h"

namespace host {

namespace {

const uint64_t NS_PER_MS = 1000000;

}  // namespace

std::unique_ptr<Rfc2217Line> Rfc2217Line::connect(const std::string& host, const std::string& port)
{
    const uint64_t started = monotonic_ns();
    const int fd = tcp_connect(host, port, OPEN_TIMEOUT_MS);
    if (fd < 0)
        return nullptr;
    const uint64_t spent_ms = (monotonic_ns() - started) / NS_PER_MS;
    // What the connection left of the shared limit: 1200 ms spent leaves 1800 ms for the
    // agreement; 3000 ms or more leaves 0, and open_within() then gives up before its first poll.
    const int left_ms = spent_ms >= OPEN_TIMEOUT_MS ? 0 : OPEN_TIMEOUT_MS - static_cast<int>(spent_ms);
    return adopt(fd, left_ms);
}

std::unique_ptr<Rfc2217Line> Rfc2217Line::adopt(int fd, int timeout_ms)
{
    std::unique_ptr<Rfc2217Line> line(new Rfc2217Line(fd));
    if (!set_nonblocking(fd))
        return nullptr;
    send_without_delay(fd);
    if (!line->open_within(timeout_ms))
        return nullptr;
    return line;
}

Rfc2217Line::Rfc2217Line(int fd) : BufferedLine(fd) {}

Rfc2217Line::~Rfc2217Line()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

void Rfc2217Line::send_out(const std::string& bytes)
{
    // The client appends nothing when no setting has changed, so an empty string is an ordinary
    // case.
    if (!bytes.empty())
        send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool Rfc2217Line::open_within(int timeout_ms)
{
    std::string requests;
    client_.open(requests);
    send_out(requests);

    // Until the server's DO COM-PORT-OPTION.  Whatever else it sends on the
    // way (its own requests, data, notifications) is taken as it comes.
    const uint64_t deadline = monotonic_ns() + static_cast<uint64_t>(timeout_ms) * NS_PER_MS;
    while (!client_.agreed()) {
        if (closed() || client_.refused())
            return false;
        const uint64_t now = monotonic_ns();
        if (now >= deadline)
            return false;
        pollfd p{fd(), POLLIN, 0};
        // Rounded up: with 300000 ns left this gives 1 ms, where rounding down would give 0 and
        // keep the loop spinning until the deadline.
        const int wait_ms = static_cast<int>((deadline - now + NS_PER_MS - 1) / NS_PER_MS);
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        uint8_t buffer[512];
        const ssize_t n = ::read(fd(), buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            decode(buffer, static_cast<size_t>(n));
    }
    std::string settings;
    client_.settle(settings);
    send_out(settings);
    // Agreement and a protocol fault can come in the same read; the loop then ends as agreed, and
    // this test still turns the line down.
    return !closed();
}

void Rfc2217Line::decode(const uint8_t* bytes, size_t count)
{
    std::string answers;
    if (!client_.take(bytes, count, arrivals(), answers))
        // Nothing more is said to a server that broke the protocol.
        end_because(std::string("the RFC 2217 server broke the Telnet protocol: ") + client_.fault_reason());
    if (!closed())
        send_out(answers);
}

void Rfc2217Line::configure(uint32_t baud, uint8_t lcr)
{
    std::string settings;
    client_.configure(baud, lcr, settings);
    send_out(settings);
}

void Rfc2217Line::set_modem_outputs(uint8_t mcr)
{
    std::string settings;
    client_.set_modem_outputs(mcr, settings);
    send_out(settings);
}

void Rfc2217Line::transmit(uint64_t, uint8_t byte)
{
    std::string wire;
    telnet::ComPortClient::transmit(byte, wire);
    send_out(wire);
}

uint8_t Rfc2217Line::modem_inputs(uint64_t now_ns)
{
    pump();
    return arrivals().modem_inputs(now_ns);
}

}  // namespace host
