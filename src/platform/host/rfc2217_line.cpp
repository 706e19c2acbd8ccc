#include "platform/host/rfc2217_line.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "hw/uart_regs.h"
#include "platform/host/monotonic_time.h"
#include "platform/host/tcp_connect.h"
#include "platform/telnet/com_port_option.h"

namespace host {

using namespace telnet;

const uint8_t Rfc2217Line::LINESTATE_MASK = com_port::LINESTATE_ERRORS;
// The delta bits too: some servers report only a state that has a bit of
// the mask set, and a falling CTS alone would then go unreported.
const uint8_t Rfc2217Line::MODEMSTATE_MASK = com_port::MODEMSTATE_CTS | com_port::MODEMSTATE_DSR |
    com_port::MODEMSTATE_DELTA_CTS | com_port::MODEMSTATE_DELTA_DSR;

namespace {

const char SIGNATURE_TEXT[] = "qv715dos";
const size_t BAUDRATE_BYTES = 4;
const unsigned MIN_DATA_BITS = 5;
const uint64_t NS_PER_MS = 1000000;

uint8_t data_size_of(uint8_t lcr) { return static_cast<uint8_t>(MIN_DATA_BITS + (lcr & UART_LCR_WLEN_MASK)); }

uint8_t parity_of(uint8_t lcr)
{
    if (!(lcr & UART_LCR_PARITY))
        return com_port::PARITY_NONE;
    // Stick parity: the bit is the inverse of the even-parity bit.
    if (lcr & UART_LCR_SPAR)
        return (lcr & UART_LCR_EPAR) ? com_port::PARITY_SPACE : com_port::PARITY_MARK;
    return (lcr & UART_LCR_EPAR) ? com_port::PARITY_EVEN : com_port::PARITY_ODD;
}

uint8_t stop_size_of(uint8_t lcr)
{
    if (!(lcr & UART_LCR_STOP))
        return com_port::STOPSIZE_1;
    return data_size_of(lcr) == MIN_DATA_BITS ? com_port::STOPSIZE_1_5 : com_port::STOPSIZE_2;
}

}  // namespace

std::unique_ptr<Rfc2217Line> Rfc2217Line::connect(const std::string& host, const std::string& port)
{
    const uint64_t started = monotonic_ns();
    const int fd = tcp_connect(host, port, OPEN_TIMEOUT_MS);
    if (fd < 0)
        return nullptr;
    const uint64_t spent_ms = (monotonic_ns() - started) / NS_PER_MS;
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

// The options this end enables on its side and lets the server enable: a
// transparent 8-bit path in both directions with no go-ahead, and the Com
// Port option on the client's side.  Everything else (ECHO among them) is
// refused.
Rfc2217Line::Rfc2217Line(int fd)
    : BufferedLine(fd), options_({OPTION_BINARY, OPTION_SGA, OPTION_COM_PORT}, {OPTION_BINARY, OPTION_SGA})
{}

Rfc2217Line::~Rfc2217Line()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

bool Rfc2217Line::open_within(int timeout_ms)
{
    std::string requests;
    options_.request_local(OPTION_BINARY, requests);
    options_.request_remote(OPTION_BINARY, requests);
    options_.request_local(OPTION_SGA, requests);
    options_.request_remote(OPTION_SGA, requests);
    options_.request_local(OPTION_COM_PORT, requests);
    send(reinterpret_cast<const uint8_t*>(requests.data()), requests.size());

    // Until the server's DO COM-PORT-OPTION.  Whatever else it sends on the
    // way (its own requests, data, notifications) is taken as it comes.
    const uint64_t deadline = monotonic_ns() + static_cast<uint64_t>(timeout_ms) * NS_PER_MS;
    while (!options_.local_enabled(OPTION_COM_PORT)) {
        if (gone() || options_.local_refused(OPTION_COM_PORT))
            return false;
        const uint64_t now = monotonic_ns();
        if (now >= deadline)
            return false;
        pollfd p{fd(), POLLIN, 0};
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
    send_com_port(com_port::SET_LINESTATE_MASK, LINESTATE_MASK);
    send_com_port(com_port::SET_MODEMSTATE_MASK, MODEMSTATE_MASK);
    // A PC's UART has no flow control of its own; a server port set up for
    // RTS/CTS would hold the command frame back until the device raises CTS,
    // which it does only after it has the frame.
    send_com_port(com_port::SET_CONTROL, com_port::CONTROL_FLOW_NONE);
    return !gone();
}

void Rfc2217Line::protocol_fault() { mark_gone(); }

void Rfc2217Line::decode(const uint8_t* bytes, size_t count)
{
    std::string answers;
    for (size_t i = 0; i < count && !gone(); ++i) {
        Event e;
        if (!parser_.feed(bytes[i], e))
            continue;
        switch (e.kind) {
        case Event::Data: {
            uart::RxChar c;
            c.data = e.byte;
            c.errors = pending_errors_;
            pending_errors_ = 0;
            queue().push_back(c);
            break;
        }
        case Event::Command:
            break;  // NOP, GA and the like carry nothing for a serial line
        case Event::Negotiation:
            if (!options_.receive(e.byte, e.option, answers))
                protocol_fault();
            break;
        case Event::Subnegotiation:
            if (e.option == OPTION_COM_PORT)
                take_com_port(e.payload, e.length);
            break;
        case Event::Fault:
            protocol_fault();
            break;
        }
    }
    if (!answers.empty())
        send(reinterpret_cast<const uint8_t*>(answers.data()), answers.size());
}

void Rfc2217Line::take_com_port(const uint8_t* payload, size_t length)
{
    if (length == 0)
        return;
    const uint8_t code = payload[0];
    const uint8_t* value = payload + 1;
    const size_t value_length = length - 1;
    switch (code) {
    case com_port::SERVER_OFFSET + com_port::NOTIFY_MODEMSTATE:
        if (value_length >= 1)
            modem_state_ = value[0];
        break;
    case com_port::SERVER_OFFSET + com_port::NOTIFY_LINESTATE:
        if (value_length >= 1) {
            uint8_t errors = value[0] & com_port::LINESTATE_ERRORS;
            if (errors & com_port::LINESTATE_BREAK)
                errors |= com_port::LINESTATE_FRAMING;
            pending_errors_ |= errors;
        }
        break;
    case com_port::SERVER_OFFSET + com_port::SIGNATURE:
        // An empty signature asks for ours; a text is the server's own.
        if (value_length == 0)
            send_com_port(com_port::SIGNATURE, reinterpret_cast<const uint8_t*>(SIGNATURE_TEXT),
                          sizeof SIGNATURE_TEXT - 1);
        break;
    default:
        // The server's answers to our settings are not waited for, and
        // flow-control suspension has no counterpart on a UART.
        break;
    }
}

void Rfc2217Line::send_com_port(uint8_t code, const uint8_t* value, size_t length)
{
    uint8_t payload[1 + BAUDRATE_BYTES + sizeof SIGNATURE_TEXT];
    payload[0] = code;
    for (size_t i = 0; i < length && i + 1 < sizeof payload; ++i)
        payload[i + 1] = value[i];
    std::string wire;
    append_subnegotiation(wire, OPTION_COM_PORT, payload, 1 + length);
    send(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
}

void Rfc2217Line::configure(uint32_t baud, uint8_t lcr)
{
    if (!told_ || baud != baud_) {
        baud_ = baud;
        const uint8_t value[BAUDRATE_BYTES] = {static_cast<uint8_t>(baud >> 24),
                                               static_cast<uint8_t>(baud >> 16),
                                               static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
        send_com_port(com_port::SET_BAUDRATE, value, sizeof value);
    }
    const uint8_t data_size = data_size_of(lcr);
    if (!told_ || data_size != data_size_) {
        data_size_ = data_size;
        send_com_port(com_port::SET_DATASIZE, data_size);
    }
    const uint8_t parity = parity_of(lcr);
    if (!told_ || parity != parity_) {
        parity_ = parity;
        send_com_port(com_port::SET_PARITY, parity);
    }
    const uint8_t stop_size = stop_size_of(lcr);
    if (!told_ || stop_size != stop_size_) {
        stop_size_ = stop_size;
        send_com_port(com_port::SET_STOPSIZE, stop_size);
    }
    set_control(!told_, break_, (lcr & UART_LCR_SBC) != 0, com_port::CONTROL_BREAK_ON,
                com_port::CONTROL_BREAK_OFF);
    told_ = true;
}

// Sends a change of one output, and its state at the first telling.
void Rfc2217Line::set_control(bool first, bool& state, bool on, uint8_t on_code, uint8_t off_code)
{
    if (!first && state == on)
        return;
    state = on;
    send_com_port(com_port::SET_CONTROL, on ? on_code : off_code);
}

void Rfc2217Line::set_modem_outputs(uint8_t mcr)
{
    set_control(!outputs_told_, dtr_, (mcr & UART_MCR_DTR) != 0, com_port::CONTROL_DTR_ON,
                com_port::CONTROL_DTR_OFF);
    set_control(!outputs_told_, rts_, (mcr & UART_MCR_RTS) != 0, com_port::CONTROL_RTS_ON,
                com_port::CONTROL_RTS_OFF);
    outputs_told_ = true;
}

void Rfc2217Line::transmit(uint64_t, uint8_t byte)
{
    uint8_t encoded[2];
    send(encoded, encode_data(byte, encoded));
}

uint8_t Rfc2217Line::modem_inputs(uint64_t)
{
    pump();
    return gone() ? 0 : static_cast<uint8_t>(modem_state_ & com_port::MODEMSTATE_INPUTS);
}

}  // namespace host
