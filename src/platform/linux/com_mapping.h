// Which line stands behind each COM port of the hosted driver.  COMn is the
// serial device /dev/ttyS(n-1) unless the environment variable QV715_COMn
// names another device path, tcp:HOST:PORT for a null-modem peer over TCP,
// or rfc2217:HOST:PORT for a network serial server (RFC 2217).  An IPv6
// address goes in brackets: tcp:[::1]:7000.
#ifndef QV715_LINUX_COM_MAPPING_H
#define QV715_LINUX_COM_MAPPING_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hosted/queued_line.h"
#include "platform/line_target/line_target.h"

namespace linux_os {

using lines::com_variable;
using lines::LineTarget;
using lines::RFC2217_PREFIX;
using lines::TCP_PREFIX;

// The target of COMn (1 to 4) given the value of its variable (null or empty:
// not set).  nullopt for a tcp: or rfc2217: setting that is not HOST:PORT.
std::optional<LineTarget> com_line_target(int com_number, const char* setting);

// Opens the line, holding the target exclusively for this process; its
// lock is tried once, without waiting.  nullptr when it cannot be opened or
// is in use: the COM port then has no UART.  `why`, when given, gets the
// reason of a failure, for the exchange log; `held_by_another_run`, when
// given, is set when another run's lock file is what stood in the way.
std::unique_ptr<hosted::QueuedLine> open_line(const LineTarget& target, std::string* why = nullptr,
                                              bool* held_by_another_run = nullptr);

// The lock file that keeps two runs off one TCP target (tcp: or rfc2217:,
// the same for both) at the same time:
// in $QV715_LOCK_DIR, or /tmp.
std::string tcp_lock_path(const LineTarget& target);
// The lock file of a tty, named after its device number (every name of
// one device shares it), in the same directory; "" for a path that is no
// character device.
std::string tty_lock_path(const std::string& device_path);
// The lock file of any target ("" when it has none).
std::string lock_path(const LineTarget& target);

}  // namespace linux_os

#endif
