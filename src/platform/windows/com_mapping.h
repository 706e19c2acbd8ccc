// Which line stands behind each COM port of the Windows build: the machine's
// own COMn unless QV715_COMn names another port (COM7, \\.\COM7) or a
// tcp:HOST:PORT peer or an rfc2217:HOST:PORT server, with the same meanings
// as in the Linux build.
#ifndef QV715_WINDOWS_COM_MAPPING_H
#define QV715_WINDOWS_COM_MAPPING_H

#include <memory>
#include <optional>
#include <string>

#include "platform/line_target/line_target.h"
#include "platform/bus_wait/waiting_line.h"

namespace win {

std::optional<lines::LineTarget> com_line_target(int com_number, const char* setting);

// Opens the line, held for this process alone; nullptr when it cannot be
// opened or is in use: the COM port then has no UART, and `why` (when
// given) says why, for people.
std::unique_ptr<buswait::WaitingLine> open_line(const lines::LineTarget& target, std::string* why = nullptr);

// The lock file of a TCP target (tcp: or rfc2217:): in $QV715_LOCK_DIR, or
// the user's temporary folder.
std::string tcp_lock_path(const lines::LineTarget& target);

}  // namespace win

#endif
