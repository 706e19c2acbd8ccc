#include "platform/hosted/com_port_client.h"

#include "hw/uart_regs.h"
#include "platform/telnet/com_port_option.h"

namespace telnet {

const uint8_t ComPortClient::LINESTATE_MASK = com_port::LINESTATE_ERRORS;
// The delta bits too: some servers report only a state that has a bit of
// the mask set, and a falling CTS alone would then go unreported.
const uint8_t ComPortClient::MODEMSTATE_MASK = com_port::MODEMSTATE_CTS | com_port::MODEMSTATE_DSR |
    com_port::MODEMSTATE_DELTA_CTS | com_port::MODEMSTATE_DELTA_DSR;

namespace {

const char SIGNATURE_TEXT[] = "qv715dos";
const size_t BAUDRATE_BYTES = 4;
const unsigned MIN_DATA_BITS = 5;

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

// The options this end enables on its side and lets the server enable: a
// transparent 8-bit path in both directions with no go-ahead, and the Com
// Port option on the client's side.  Everything else (ECHO among them) is
// refused.
ComPortClient::ComPortClient()
    : options_({OPTION_BINARY, OPTION_SGA, OPTION_COM_PORT}, {OPTION_BINARY, OPTION_SGA})
{}

void ComPortClient::open(std::string& out)
{
    options_.request_local(OPTION_BINARY, out);
    options_.request_remote(OPTION_BINARY, out);
    options_.request_local(OPTION_SGA, out);
    options_.request_remote(OPTION_SGA, out);
    options_.request_local(OPTION_COM_PORT, out);
}

void ComPortClient::settle(std::string& out)
{
    send_com_port(com_port::SET_LINESTATE_MASK, LINESTATE_MASK, out);
    send_com_port(com_port::SET_MODEMSTATE_MASK, MODEMSTATE_MASK, out);
    // A PC's UART has no flow control of its own; a server port set up for
    // RTS/CTS would hold the command frame back until the device raises CTS,
    // which it does only after it has the frame.
    send_com_port(com_port::SET_CONTROL, com_port::CONTROL_FLOW_NONE, out);
}

bool ComPortClient::take(const uint8_t* bytes, size_t count, arrival::ArrivalQueue& rx, std::string& out)
{
    for (size_t i = 0; i < count && !faulted_; ++i) {
        Event e;
        if (!parser_.feed(bytes[i], e))
            continue;
        switch (e.kind) {
        case Event::Data: {
            uart::RxChar c;
            c.data = e.byte;
            c.errors = pending_errors_;
            pending_errors_ = 0;
            rx.push_char(c);
            break;
        }
        case Event::Command:
            break;  // NOP, GA and the like carry nothing for a serial line
        case Event::Negotiation:
            if (!options_.receive(e.byte, e.option, out)) {
                faulted_ = true;
                fault_reason_ = "option negotiation that does not end";
            }
            break;
        case Event::Subnegotiation:
            if (e.option == OPTION_COM_PORT)
                take_com_port(e.payload, e.length, rx, out);
            break;
        case Event::Fault:
            faulted_ = true;
            fault_reason_ = e.reason;
            break;
        }
    }
    return !faulted_;
}

void ComPortClient::take_com_port(const uint8_t* payload, size_t length, arrival::ArrivalQueue& rx,
                                  std::string& out)
{
    if (length == 0)
        return;
    const uint8_t code = payload[0];
    const uint8_t* value = payload + 1;
    const size_t value_length = length - 1;
    switch (code) {
    case com_port::SERVER_OFFSET + com_port::NOTIFY_MODEMSTATE:
        if (value_length >= 1)
            rx.push_modem_inputs(static_cast<uint8_t>(value[0] & com_port::MODEMSTATE_INPUTS));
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
                          sizeof SIGNATURE_TEXT - 1, out);
        break;
    default:
        // The server's answers to our settings are not waited for, and
        // flow-control suspension has no counterpart on a UART.
        break;
    }
}

void ComPortClient::send_com_port(uint8_t code, const uint8_t* value, size_t length, std::string& out)
{
    uint8_t payload[1 + BAUDRATE_BYTES + sizeof SIGNATURE_TEXT];
    payload[0] = code;
    for (size_t i = 0; i < length && i + 1 < sizeof payload; ++i)
        payload[i + 1] = value[i];
    append_subnegotiation(out, OPTION_COM_PORT, payload, 1 + length);
}

void ComPortClient::configure(uint32_t baud, uint8_t lcr, std::string& out)
{
    if (!told_ || baud != baud_) {
        baud_ = baud;
        const uint8_t value[BAUDRATE_BYTES] = {static_cast<uint8_t>(baud >> 24),
                                               static_cast<uint8_t>(baud >> 16),
                                               static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
        send_com_port(com_port::SET_BAUDRATE, value, sizeof value, out);
    }
    const uint8_t data_size = data_size_of(lcr);
    if (!told_ || data_size != data_size_) {
        data_size_ = data_size;
        send_com_port(com_port::SET_DATASIZE, data_size, out);
    }
    const uint8_t parity = parity_of(lcr);
    if (!told_ || parity != parity_) {
        parity_ = parity;
        send_com_port(com_port::SET_PARITY, parity, out);
    }
    const uint8_t stop_size = stop_size_of(lcr);
    if (!told_ || stop_size != stop_size_) {
        stop_size_ = stop_size;
        send_com_port(com_port::SET_STOPSIZE, stop_size, out);
    }
    set_control(!told_, break_, (lcr & UART_LCR_SBC) != 0, com_port::CONTROL_BREAK_ON,
                com_port::CONTROL_BREAK_OFF, out);
    told_ = true;
}

// Sends a change of one output, and its state at the first telling.
void ComPortClient::set_control(bool first, bool& state, bool on, uint8_t on_code, uint8_t off_code,
                                std::string& out)
{
    if (!first && state == on)
        return;
    state = on;
    send_com_port(com_port::SET_CONTROL, on ? on_code : off_code, out);
}

void ComPortClient::set_modem_outputs(uint8_t mcr, std::string& out)
{
    set_control(!outputs_told_, dtr_, (mcr & UART_MCR_DTR) != 0, com_port::CONTROL_DTR_ON,
                com_port::CONTROL_DTR_OFF, out);
    set_control(!outputs_told_, rts_, (mcr & UART_MCR_RTS) != 0, com_port::CONTROL_RTS_ON,
                com_port::CONTROL_RTS_OFF, out);
    outputs_told_ = true;
}

void ComPortClient::transmit(uint8_t byte, std::string& out)
{
    uint8_t encoded[2];
    out.append(reinterpret_cast<const char*>(encoded), encode_data(byte, encoded));
}

}  // namespace telnet
