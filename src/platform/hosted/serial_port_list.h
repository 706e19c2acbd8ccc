// The serial ports of this machine as `qv715 ports` lists them, found from
// what the OS keeps about its devices, never by opening one.  One
// definition in platform/linux (sysfs and /dev) and one in platform/windows
// (the registry's serial-port map).
#ifndef QV715_HOSTED_SERIAL_PORT_LIST_H
#define QV715_HOSTED_SERIAL_PORT_LIST_H

#include <string>
#include <vector>

namespace hosted {

enum class Tristate { yes, no, unknown };

struct SerialPortEntry {
    std::string name;         // ttyUSB0, COM3
    std::string path;         // what QV715_COMn takes: /dev/ttyUSB0, COM3
    std::string stable_path;  // /dev/serial/by-id/...; "" when there is none
    bool stable_from_udev = false;  // false: the same name made from what the kernel tells
    std::string kind;         // "UART 16550A", "USB serial", "USB CDC-ACM", "no UART", ...
    bool has_uart = true;     // false: a serial-core port with no UART behind it
    std::string driver;       // the kernel's driver: serial8250, ftdi_sio, cdc_acm
    std::string usb_id;       // "0403:6001"
    std::string manufacturer;
    std::string product;
    std::string serial_number;
    std::string friendly_name;  // what the system's device list calls it (Windows)
    Tristate may_open = Tristate::unknown;  // by this user
    std::string open_group;   // the group whose members may, where this user may not
    Tristate held_by_run = Tristate::unknown;  // a run of the driver has it now
    std::string held_note;    // who holds it, or why that cannot be told
    bool console = false;     // the system's console
    std::vector<std::string> com_variables;  // the QV715_COMn set to it
};

struct SerialPortList {
    std::vector<SerialPortEntry> ports;
    std::vector<std::string> notes;  // what could not be looked at, and why
};

// `all`: also the ports with no UART behind them and other device ttys.
SerialPortList os_list_serial_ports(bool all);

}  // namespace hosted

#endif
