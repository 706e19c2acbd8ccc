// Which line stands behind a COM port, as its setting names it: a serial
// device of the machine (the default, or the path or port name the setting
// gives), tcp:HOST:PORT for a null-modem peer over TCP or rfc2217:HOST:PORT
// for a network serial server.  Plain parsing, the
// same on every hosted platform; opening the line is each platform's own.
#ifndef QV715_PLATFORM_LINE_TARGET_H
#define QV715_PLATFORM_LINE_TARGET_H

#include <optional>
#include <string>

namespace lines {

const char* const TCP_PREFIX = "tcp:";
const char* const RFC2217_PREFIX = "rfc2217:";

struct LineTarget {
    enum class Kind {
        device,
        tcp,
        rfc2217
    };
    Kind kind = Kind::device;
    std::string path;  // device
    std::string host;  // tcp and rfc2217, without brackets around an IPv6 address
    std::string port;  // tcp and rfc2217, decimal 1 to 65535
};

// The target a COM port's setting names (null or empty: not set, so
// `default_device`).  nullopt for a tcp: or rfc2217: setting that is not
// HOST:PORT.
std::optional<LineTarget> parse_line_target(const char* setting, const std::string& default_device);

// The name of the environment variable for COMn.
std::string com_variable(int com_number);

// The file name (no folder) of the lock that keeps two runs off one TCP
// target (tcp: or rfc2217:, the same for both) at the same time: one
// spelling per target, letters, digits, '.', '-' and '_' only.
std::string tcp_lock_name(const LineTarget& target);

}  // namespace lines

#endif
