// The Com Port Control option of RFC 2217: the subnegotiation codes and
// their values.  A server answers each command with the code plus
// SERVER_OFFSET and the value it has taken.
#ifndef QV715_PLATFORM_TELNET_COM_PORT_OPTION_H
#define QV715_PLATFORM_TELNET_COM_PORT_OPTION_H

#include <cstdint>

namespace com_port {

// Client to server; the server's codes are these plus SERVER_OFFSET.
const uint8_t SIGNATURE = 0;
const uint8_t SET_BAUDRATE = 1;  // 4 bytes, network order; 0 asks
const uint8_t SET_DATASIZE = 2;
const uint8_t SET_PARITY = 3;
const uint8_t SET_STOPSIZE = 4;
const uint8_t SET_CONTROL = 5;
const uint8_t NOTIFY_LINESTATE = 6;
const uint8_t NOTIFY_MODEMSTATE = 7;
const uint8_t FLOWCONTROL_SUSPEND = 8;
const uint8_t FLOWCONTROL_RESUME = 9;
const uint8_t SET_LINESTATE_MASK = 10;
const uint8_t SET_MODEMSTATE_MASK = 11;
const uint8_t PURGE_DATA = 12;
const uint8_t SERVER_OFFSET = 100;

// The value that asks for the present setting, in every SET command.
const uint8_t REQUEST = 0;

// SET-PARITY
const uint8_t PARITY_NONE = 1;
const uint8_t PARITY_ODD = 2;
const uint8_t PARITY_EVEN = 3;
const uint8_t PARITY_MARK = 4;
const uint8_t PARITY_SPACE = 5;

// SET-STOPSIZE
const uint8_t STOPSIZE_1 = 1;
const uint8_t STOPSIZE_2 = 2;
const uint8_t STOPSIZE_1_5 = 3;

// SET-CONTROL
const uint8_t CONTROL_FLOW_NONE = 1;
const uint8_t CONTROL_BREAK_REQUEST = 4;
const uint8_t CONTROL_BREAK_ON = 5;
const uint8_t CONTROL_BREAK_OFF = 6;
const uint8_t CONTROL_DTR_REQUEST = 7;
const uint8_t CONTROL_DTR_ON = 8;
const uint8_t CONTROL_DTR_OFF = 9;
const uint8_t CONTROL_RTS_REQUEST = 10;
const uint8_t CONTROL_RTS_ON = 11;
const uint8_t CONTROL_RTS_OFF = 12;

// NOTIFY-LINESTATE and SET-LINESTATE-MASK: the bits of a UART's line status
// register, in the same places.
const uint8_t LINESTATE_OVERRUN = 0x02;
const uint8_t LINESTATE_PARITY = 0x04;
const uint8_t LINESTATE_FRAMING = 0x08;
const uint8_t LINESTATE_BREAK = 0x10;
const uint8_t LINESTATE_ERRORS = LINESTATE_OVERRUN | LINESTATE_PARITY | LINESTATE_FRAMING | LINESTATE_BREAK;

// NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK: the bits of a UART's modem
// status register, in the same places.
const uint8_t MODEMSTATE_DELTA_CTS = 0x01;
const uint8_t MODEMSTATE_DELTA_DSR = 0x02;
const uint8_t MODEMSTATE_DELTA_DCD = 0x08;
const uint8_t MODEMSTATE_CTS = 0x10;
const uint8_t MODEMSTATE_DSR = 0x20;
const uint8_t MODEMSTATE_RI = 0x40;
const uint8_t MODEMSTATE_DCD = 0x80;
const uint8_t MODEMSTATE_INPUTS = MODEMSTATE_CTS | MODEMSTATE_DSR | MODEMSTATE_RI | MODEMSTATE_DCD;

// PURGE-DATA
const uint8_t PURGE_RECEIVE = 1;
const uint8_t PURGE_TRANSMIT = 2;
const uint8_t PURGE_BOTH = 3;

}  // namespace com_port

#endif
