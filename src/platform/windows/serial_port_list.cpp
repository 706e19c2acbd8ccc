// The serial ports of a Windows machine: the registry's serial-port map
// (HARDWARE\DEVICEMAP\SERIALCOMM, each value a kernel device and its COM
// name), with the friendly name the system's device list gives the port
// where it has one.  No port is opened, so whether this user may open one,
// and whether a run holds it, cannot be told: a run's lock is a file opened
// with no sharing, which only another open would find, and that open would
// turn a run starting at that moment away.
#include "platform/hosted/serial_port_list.h"

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/line_target/line_target.h"

namespace hosted {

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// COM3 of "COM3", "\\.\COM3" or "com3".
std::string com_name_of(const std::string& setting)
{
    std::string s = setting;
    if (s.compare(0, 4, "\\\\.\\") == 0)
        s = s.substr(4);
    return upper(s);
}

// The friendly names of the Ports class in the device list, by COM name.
std::map<std::string, std::string> friendly_names()
{
    std::map<std::string, std::string> names;
    static const GUID PORTS_CLASS = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = SetupDiGetClassDevsA(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD k = 0; SetupDiEnumDeviceInfo(set, k, &info); ++k) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char port[64];
        DWORD size = sizeof port - 1, type = 0;
        const bool has_port = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                                               &size) == ERROR_SUCCESS && type == REG_SZ;
        RegCloseKey(key);
        if (!has_port)
            continue;
        port[size] = 0;
        char friendly[256];
        DWORD friendly_size = 0;
        if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, &friendly_size))
            names[upper(port)] = std::string(friendly, std::strlen(friendly));
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

}  // namespace

SerialPortList os_list_serial_ports(bool)
{
    SerialPortList list;
    HKEY map;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) != ERROR_SUCCESS) {
        list.notes.push_back("the registry has no serial-port map (HARDWARE\\DEVICEMAP\\SERIALCOMM): no COM ports");
        return list;
    }
    const std::map<std::string, std::string> friendly = friendly_names();
    for (DWORD k = 0;; ++k) {
        char device[256], com[64];
        DWORD device_size = sizeof device, com_size = sizeof com - 1, type = 0;
        const LONG result = RegEnumValueA(map, k, device, &device_size, nullptr, &type, reinterpret_cast<BYTE*>(com),
                                          &com_size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        com[com_size] = 0;
        SerialPortEntry p;
        p.name = std::string(com, std::strlen(com));
        p.path = p.name;
        p.kind = "COM port";
        p.driver = std::string(device, device_size);  // the kernel device: \Device\Serial0, \Device\VCP0
        const auto f = friendly.find(upper(p.name));
        if (f != friendly.end())
            p.friendly_name = f->second;
        for (int n = 1; n <= 4; ++n) {
            const std::string variable = lines::com_variable(n);
            const char* value = std::getenv(variable.c_str());
            if (value != nullptr && com_name_of(value) == upper(p.name))
                p.com_variables.push_back(variable);
        }
        list.ports.push_back(std::move(p));
    }
    RegCloseKey(map);
    if (!list.ports.empty())
        list.notes.push_back("whether this user may open a port, and whether a run holds it, cannot be told "
                             "without opening it, which would turn a run starting meanwhile away");
    // COM2 before COM10.
    std::sort(list.ports.begin(), list.ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        const int na = std::atoi(a.name.c_str() + std::min<size_t>(3, a.name.size()));
        const int nb = std::atoi(b.name.c_str() + std::min<size_t>(3, b.name.size()));
        return na != nb ? na < nb : a.name < b.name;
    });
    return list;
}

}  // namespace hosted
