/*
 * Turns a port's setting into a LineTarget, and a network target into a lock file name. The prefix
 * picks the kind; a setting without one is kept unchecked as a device path. Parsing reduces the
 * port to one spelling, which the lock name relies on.
 */
#include "platform/line_target/line_target.h"

#include <cctype>
#include <cstdlib>

namespace lines {

namespace {

const long MAX_TCP_PORT = 65535;

bool valid_port(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return false;
    // strtol() alone would take a sign, leading blanks or trailing text.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= 1 && value <= MAX_TCP_PORT;
}

std::optional<LineTarget> parse_host_port(LineTarget::Kind kind, const std::string& rest)
{
    // Splitting at the last colon keeps those of an IPv6 address: [::1]:7000 gives host ::1 and
    // port 7000.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    LineTarget t;
    t.kind = kind;
    t.host = rest.substr(0, colon);
    t.port = rest.substr(colon + 1);
    if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']')
        t.host = t.host.substr(1, t.host.size() - 2);
    if (t.host.empty() || !valid_port(t.port))
        return std::nullopt;
    // One spelling of each port, so that 07000 and 7000 share a lock.
    t.port = std::to_string(std::strtol(t.port.c_str(), nullptr, 10));
    return t;
}

}  // namespace

std::string com_variable(int com_number) { return "QV715_COM" + std::to_string(com_number); }

std::optional<LineTarget> parse_line_target(const char* setting, const std::string& default_device)
{
    const std::string value = setting != nullptr ? setting : "";
    LineTarget t;
    if (value.empty()) {
        t.path = default_device;
        return t;
    }
    const std::string tcp = TCP_PREFIX;
    // The match is exact and case-sensitive, so "tcp" or "TCP:host:7000" falls through to a device
    // path.
    if (value.compare(0, tcp.size(), tcp) == 0)
        return parse_host_port(LineTarget::Kind::tcp, value.substr(tcp.size()));
    const std::string rfc2217 = RFC2217_PREFIX;
    if (value.compare(0, rfc2217.size(), rfc2217) == 0)
        return parse_host_port(LineTarget::Kind::rfc2217, value.substr(rfc2217.size()));
    t.path = value;
    return t;
}

std::string tcp_lock_name(const LineTarget& target)
{
    // Host ::1 with port 7000 gives qv715-tcp-__1-7000.lock, each colon becoming an underscore.
    std::string name = "qv715-tcp-" + target.host + "-" + target.port + ".lock";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return name;
}

}  // namespace lines
