/*
 * Joins a ComPortClient, which speaks the Telnet side, to the queue and channel of QueuedLine. On
 * the way out the client writes its bytes into a local string that goes to send() whole; on the
 * way in decode() feeds the arrival queue and sends the client's answers back. open_until() hands
 * out a line only after agreement and settle(), so the UART's calls come after both.
 */
#include "platform/hosted/rfc2217_line.h"

namespace hosted {

std::unique_ptr<Rfc2217Line> Rfc2217Line::open_until(std::unique_ptr<OsChannel> channel, uint64_t deadline_ns,
                                                     std::string* why)
{
    std::unique_ptr<Rfc2217Line> line(new Rfc2217Line(std::move(channel)));
    std::string refusal;
    if (!line->agree_until(deadline_ns, refusal)) {
        if (why != nullptr)
            *why = refusal;
        return nullptr;
    }
    return line;
}

bool Rfc2217Line::agree_until(uint64_t deadline_ns, std::string& why)
{
    std::string requests;
    client_.open(requests);
    send(requests);

    // Until the server's DO COM-PORT-OPTION.  Whatever else it sends on the
    // way (its own requests, data, notifications) is taken as it comes.
    while (!client_.agreed()) {
        // Tested before closed(), so a server that refuses and then hangs up is reported as
        // refusing.
        if (client_.refused()) {
            why = "did not agree to the Com Port option";
            return false;
        }
        if (closed()) {
            why = client_.faulted()
                ? why_gone()
                : std::string("closed the connection before agreeing to the Com Port option");
            return false;
        }
        if (channel().now_ns() >= deadline_ns) {
            why = "did not agree to the Com Port option within " + std::to_string(OPEN_TIMEOUT_MS) + " ms";
            return false;
        }
        // The result is not needed: input or timeout, the loop tests agreement first, so one that
        // arrives right at the deadline still counts.
        await_channel(deadline_ns);
    }
    std::string settings;
    client_.settle(settings);
    send(settings);
    // send() writes at once and closes the line if the channel has ended, which would otherwise be
    // returned as an open line.
    if (closed()) {
        why = "closed the connection";
        return false;
    }
    return true;
}

void Rfc2217Line::decode(const uint8_t* bytes, size_t count)
{
    std::string answers;
    if (!client_.take(bytes, count, arrivals(), answers))
        // Nothing more is said to a server that broke the protocol.
        end_because(std::string("the RFC 2217 server broke the Telnet protocol: ") + client_.fault_reason());
    // After end_because() the line is closed, so send() drops the answers.
    send(answers);
}

void Rfc2217Line::configure(uint32_t baud, uint8_t lcr)
{
    std::string settings;
    client_.configure(baud, lcr, settings);
    send(settings);
}

void Rfc2217Line::set_modem_outputs(uint8_t mcr)
{
    std::string settings;
    client_.set_modem_outputs(mcr, settings);
    send(settings);
}

void Rfc2217Line::transmit(uint64_t, uint8_t byte)
{
    std::string wire;
    telnet::ComPortClient::transmit(byte, wire);
    send(wire);
}

uint8_t Rfc2217Line::modem_inputs(uint64_t now_ns)
{
    pump(now_ns);
    return arrivals().modem_inputs(now_ns);
}

}  // namespace hosted
