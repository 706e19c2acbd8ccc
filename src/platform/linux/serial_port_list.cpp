// The serial ports of a Linux machine, from sysfs and /dev, opening none:
// the serial-core ports (with a UART behind them, or with --all every one),
// the USB serial and CDC-ACM adapters, each with what a person needs to pick
// it and to know whether a run could have it now.
//
// QV715_PORTS_ROOT, for the tests only, puts a folder in place of / for
// /sys, /dev and /proc/consoles.  /proc/locks is always the system's own:
// it is what tells whether a run holds a lock file, and lock files are real.
#include "platform/hosted/serial_port_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hosted/line_open.h"
#include "platform/linux/tty_line.h"

namespace hosted {

namespace {

std::string root()
{
    const char* r = std::getenv("QV715_PORTS_ROOT");
    return r != nullptr ? r : "";
}

std::string read_text(const std::string& path)
{
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string real_path(const std::string& path)
{
    char* r = ::realpath(path.c_str(), nullptr);
    if (r == nullptr)
        return "";
    std::string s(r);
    std::free(r);
    return s;
}

std::string base_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The kernel's names of the serial-core UART types (its PORT_* numbers).
std::string uart_type_name(int type)
{
    static const char* const NAMES[] = {"unknown", "8250",  "16450",  "16550",  "16550A", "Cirrus", "16650",
                                        "16650V2", "16750", "Startech", "16C950", "16654", "16850", "RSA"};
    if (type >= 0 && type < static_cast<int>(sizeof NAMES / sizeof NAMES[0]))
        return NAMES[type];
    return "type " + std::to_string(type);
}

// As udev makes the parts of a by-id name: white space trimmed at both ends
// and each run of it inside made one '_', then every character that is no
// letter, digit or one of "#+-.:=@_" made '_'.
std::string udev_safe(const std::string& text)
{
    std::string out;
    bool in_space = false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.empty())
            out += '_';
        in_space = false;
        out += std::isalnum(u) || std::strchr("#+-.:=@_", c) != nullptr ? c : '_';
    }
    return out;
}

// The kernel driver of a tty's device; for a serial-core port, whose own
// devices are the core's "port" and "ctrl", that of the UART's device above.
std::string driver_of(const std::string& device_dir)
{
    std::string dir = device_dir;
    for (int level = 0; level < 4 && dir.size() > 1; ++level, dir = parent(dir)) {
        const std::string driver = base_name(real_path(dir + "/driver"));
        if (!driver.empty() && driver != "port" && driver != "ctrl")
            return driver;
    }
    return "";
}

struct UsbFacts {
    std::string device_dir;     // the USB device's sysfs folder ("" when not on USB)
    std::string interface_dir;  // its interface's
};

UsbFacts usb_facts(const std::string& device_dir, const std::string& sys)
{
    UsbFacts facts;
    for (std::string dir = device_dir; dir.size() > sys.size() && dir != "/"; dir = parent(dir)) {
        if (facts.interface_dir.empty() && exists(dir + "/bInterfaceNumber"))
            facts.interface_dir = dir;
        if (exists(dir + "/idVendor")) {
            facts.device_dir = dir;
            break;
        }
    }
    return facts;
}

// udev's links in /dev/serial/by-id that lead to the node.
std::string udev_by_id(const std::string& dev, const std::string& name)
{
    const std::string folder = dev + "/serial/by-id";
    for (const std::string& link : folder_names(folder)) {
        char target[4096];
        const ssize_t n = ::readlink((folder + "/" + link).c_str(), target, sizeof target - 1);
        if (n > 0 && base_name(std::string(target, static_cast<size_t>(n))) == name)
            return "/dev/serial/by-id/" + link;
    }
    return "";
}

// The name udev would give the adapter in /dev/serial/by-id: bus, vendor,
// product and serial number, interface, and for a USB serial converter the
// port on it.
std::string made_by_id(const SerialPortEntry& p, const UsbFacts& usb, const std::string& device_dir)
{
    std::string vendor = p.manufacturer.empty() ? read_text(usb.device_dir + "/idVendor") : p.manufacturer;
    std::string product = p.product.empty() ? read_text(usb.device_dir + "/idProduct") : p.product;
    std::string id = udev_safe(vendor) + "_" + udev_safe(product);
    if (!p.serial_number.empty())
        id += "_" + udev_safe(p.serial_number);
    std::string name = "/dev/serial/by-id/usb-" + id;
    const std::string interface = read_text(usb.interface_dir + "/bInterfaceNumber");
    if (!interface.empty())
        name += "-if" + interface;
    const std::string port_number = read_text(device_dir + "/port_number");
    if (!port_number.empty())
        name += "-port" + port_number;
    return name;
}

std::set<std::string> console_names(const std::string& sys, const std::string& r)
{
    std::set<std::string> names;
    std::istringstream active(read_text(sys + "/class/tty/console/active"));
    for (std::string name; active >> name;)
        names.insert(name);
    std::istringstream consoles(read_text(r + "/proc/consoles"));
    for (std::string line; std::getline(consoles, line);) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name)
            names.insert(name);
    }
    return names;
}

// Whether this user may open the node for reading and writing, judged from
// its owner, group and mode (so nothing is opened), and the group that may
// where this user may not.
void judge_access(const std::string& node, SerialPortEntry& p)
{
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        p.may_open = Tristate::no;
        p.open_group = "";
        return;
    }
    const uid_t uid = ::geteuid();
    if (uid == 0) {
        p.may_open = Tristate::yes;
        return;
    }
    bool in_group = st.st_gid == ::getegid();
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int k = 0; k < n; ++k)
        in_group = in_group || groups[k] == st.st_gid;
    const mode_t rw_owner = S_IRUSR | S_IWUSR, rw_group = S_IRGRP | S_IWGRP, rw_other = S_IROTH | S_IWOTH;
    bool may;
    if (st.st_uid == uid)
        may = (st.st_mode & rw_owner) == rw_owner;
    else if (in_group)
        may = (st.st_mode & rw_group) == rw_group;
    else
        may = (st.st_mode & rw_other) == rw_other;
    p.may_open = may ? Tristate::yes : Tristate::no;
    if (!may && (st.st_mode & rw_group) == rw_group) {
        const group* g = ::getgrgid(st.st_gid);
        p.open_group = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
    }
}

// Whether a run holds the tty's lock file now, told by /proc/locks, which
// lists every flock by the file's device and inode: the lock file is never
// opened, let alone locked, so a run starting meanwhile is not disturbed.
void judge_held(const std::string& device_numbers, SerialPortEntry& p)
{
    const size_t colon = device_numbers.find(':');
    if (colon == std::string::npos) {
        p.held_by_run = Tristate::unknown;
        p.held_note = "the kernel gives no device number";
        return;
    }
    const std::string name = linux_os::tty_lock_name(device_numbers.substr(0, colon), device_numbers.substr(colon + 1));
    const std::string lock = hosted::os_path_in(hosted::lock_folder(), name);
    struct stat st {};
    if (::stat(lock.c_str(), &st) != 0) {
        p.held_by_run = Tristate::no;  // no run has had it since the lock folder was made
        return;
    }
    std::ifstream locks("/proc/locks");
    if (!locks) {
        p.held_by_run = Tristate::unknown;
        p.held_note = "/proc/locks cannot be read";
        return;
    }
    p.held_by_run = Tristate::no;
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:2a:1234 0 EOF"; a waiting
        // request is listed with "->" and holds nothing.
        std::istringstream fields(line);
        std::string number, type, advisory, mode, pid, file;
        if (!(fields >> number >> type) || type == "->" || type != "FLOCK")
            continue;
        if (!(fields >> advisory >> mode >> pid >> file))
            continue;
        const size_t last = file.find_last_of(':');
        if (last == std::string::npos)
            continue;
        // The device part is that of the file system the kernel locked in,
        // which a stacked file system may give otherwise than stat: the
        // inode is what must match.
        if (std::strtoull(file.c_str() + last + 1, nullptr, 10) == static_cast<unsigned long long>(st.st_ino)) {
            p.held_by_run = Tristate::yes;
            p.held_note = "process " + pid + " (" + lock + ")";
            return;
        }
    }
}

// The QV715_COMn variables set to the node (by any of its names).
void find_com_variables(const std::string& node, SerialPortEntry& p)
{
    struct stat port_st {};
    if (::stat(node.c_str(), &port_st) != 0)
        return;
    for (int n = 1; n <= 4; ++n) {
        const std::string variable = lines::com_variable(n);
        const char* value = std::getenv(variable.c_str());
        struct stat st {};
        if (value != nullptr && *value != 0 && ::stat(value, &st) == 0 && st.st_dev == port_st.st_dev &&
            st.st_ino == port_st.st_ino && st.st_rdev == port_st.st_rdev)
            p.com_variables.push_back(variable);
    }
}

// ttyS2 before ttyS10: the names' digits compared as numbers.
bool natural_less(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            const unsigned long long na = std::strtoull(a.substr(i, ei - i).c_str(), nullptr, 10);
            const unsigned long long nb = std::strtoull(b.substr(j, ej - j).c_str(), nullptr, 10);
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

SerialPortList os_list_serial_ports(bool all)
{
    SerialPortList list;
    const std::string r = root();
    const std::string sys = r + "/sys";
    const std::string dev = r + "/dev";
    const std::set<std::string> consoles = console_names(sys, r);
    const std::string classes = sys + "/class/tty";
    std::vector<std::string> names = folder_names(classes);
    std::sort(names.begin(), names.end(), natural_less);
    if (names.empty())
        list.notes.push_back(classes + " lists no ttys");
    for (const std::string& name : names) {
        const std::string tty = classes + "/" + name;
        const std::string device_link = tty + "/device";
        if (!exists(device_link))
            continue;  // a virtual terminal, the console's own entry, ptmx
        const std::string device_dir = real_path(device_link);
        SerialPortEntry p;
        p.name = name;
        p.path = "/dev/" + name;
        p.driver = driver_of(device_dir);
        const UsbFacts usb = usb_facts(device_dir, sys);
        const std::string type = read_text(tty + "/type");
        if (!usb.device_dir.empty()) {
            p.usb_id = read_text(usb.device_dir + "/idVendor") + ":" + read_text(usb.device_dir + "/idProduct");
            p.manufacturer = read_text(usb.device_dir + "/manufacturer");
            p.product = read_text(usb.device_dir + "/product");
            p.serial_number = read_text(usb.device_dir + "/serial");
            if (p.driver.empty() && !usb.interface_dir.empty())
                p.driver = base_name(real_path(usb.interface_dir + "/driver"));
            p.kind = p.driver == "cdc_acm" ? "USB CDC-ACM" : "USB serial";
            p.stable_path = udev_by_id(dev, name);
            p.stable_from_udev = !p.stable_path.empty();
            if (p.stable_path.empty())
                p.stable_path = made_by_id(p, usb, device_dir);
        } else if (!type.empty()) {
            const int number = std::atoi(type.c_str());
            p.has_uart = number != 0;
            p.kind = p.has_uart ? "UART " + uart_type_name(number) : "no UART";
            const std::string io = read_text(tty + "/port");
            if (p.has_uart && !io.empty() && io != "0x0")
                p.kind += " at " + io;
            if (!p.has_uart && !all)
                continue;
        } else {
            if (!all)
                continue;
            p.kind = "other tty";
        }
        p.console = consoles.count(name) != 0;
        judge_access(dev + "/" + name, p);
        judge_held(read_text(tty + "/dev"), p);
        find_com_variables(dev + "/" + name, p);
        list.ports.push_back(std::move(p));
    }
    return list;
}

}  // namespace hosted
