/*
 * Carries a COM port's line over a Telnet connection, with client_ translating both ways. Line
 * settings and characters become bytes for send_bytes(), while received bytes come through pump()
 * and decode() into the arrival queue. connect() hands out a line only after open_until() has
 * driven that same receive path to the server's agreement.
 */
#include "platform/win/rfc2217_line.h"

#include "platform/win/performance_time.h"

namespace win {

namespace {

const uint64_t NS_PER_MS = 1000000;

}  // namespace

std::unique_ptr<Rfc2217Line> Rfc2217Line::connect(const std::string& host, const std::string& port)
{
    // Taken before connecting, so a connection that uses 1000 of the 3000 ms leaves 2000 ms for
    // the agreement.
    const uint64_t deadline = performance_ns() + OPEN_TIMEOUT_MS * NS_PER_MS;
    const SOCKET s = connect_socket(host, port, OPEN_TIMEOUT_MS);
    if (s == INVALID_SOCKET)
        return nullptr;
    // From here the line owns the socket, and the early return below closes it through the
    // destructor.
    std::unique_ptr<Rfc2217Line> line(new Rfc2217Line(s));
    if (!line->started() || !line->open_until(deadline))
        return nullptr;
    return line;
}

bool Rfc2217Line::open_until(uint64_t deadline_ns)
{
    std::string requests;
    client_.open(requests);
    send_bytes(requests);

    // Until the server's DO COM-PORT-OPTION.  Whatever else it sends on the
    // way (its own requests, data, notifications) is taken as it comes.
    while (!client_.agreed()) {
        if (closed() || client_.refused())
            return false;
        const uint64_t now = performance_ns();
        if (now >= deadline_ns)
            return false;
        // This wait pumps input into decode(), which is what moves client_ towards agreed() or
        // refused(). A timeout needs no handling here, since the loop checks the deadline again.
        await_socket(deadline_ns - now);
    }
    std::string settings;
    client_.settle(settings);
    send_bytes(settings);
    // A failed send marks the line closed, so success is judged only after the settings went out.
    return !closed();
}

void Rfc2217Line::decode(const uint8_t* bytes, size_t count)
{
    std::string answers;
    if (!client_.take(bytes, count, arrivals(), answers))
        // Nothing more is said to a server that broke the protocol.
        end_because(std::string("the RFC 2217 server broke the Telnet protocol: ") + client_.fault_reason());
    // After end_because() the line is closed and send_bytes() drops the answers.
    send_bytes(answers);
}

void Rfc2217Line::configure(uint32_t baud, uint8_t lcr)
{
    std::string settings;
    client_.configure(baud, lcr, settings);
    send_bytes(settings);
}

void Rfc2217Line::set_modem_outputs(uint8_t mcr)
{
    std::string settings;
    client_.set_modem_outputs(mcr, settings);
    send_bytes(settings);
}

void Rfc2217Line::transmit(uint64_t, uint8_t byte)
{
    std::string wire;
    telnet::ComPortClient::transmit(byte, wire);
    send_bytes(wire);
}

uint8_t Rfc2217Line::modem_inputs(uint64_t now_ns)
{
    // receive() does not pump while characters wait or the receiver is full, so modem changes are
    // fetched here too.
    pump();
    return arrivals().modem_inputs(now_ns);
}

}  // namespace win
