// `qv715 ports`' two forms of the list: a table for people and JSON for
// scripts.
#ifndef QV715_KIT_PORT_TABLE_H
#define QV715_KIT_PORT_TABLE_H

#include <string>

#include "platform/hosted/serial_port_list.h"

namespace kit {

std::string port_table(const hosted::SerialPortList& list);
std::string port_json(const hosted::SerialPortList& list);

}  // namespace kit

#endif
