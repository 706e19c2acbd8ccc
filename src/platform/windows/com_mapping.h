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

// Opens the line, held for this process alone, its lock tried once without
// waiting; nullptr when it cannot be opened or is in use: the COM port then
// has no UART, `why` (when given) says why, for people, and
// `held_by_another_run` (when given) is set when another run's lock file
// is what stood in the way.
std::unique_ptr<buswait::WaitingLine> open_line(const lines::LineTarget& target, std::string* why = nullptr,
                                                bool* held_by_another_run = nullptr);

// The lock file of a TCP target (tcp: or rfc2217:): in $QV715_LOCK_DIR, or
// the user's temporary folder.
std::string tcp_lock_path(const lines::LineTarget& target);
// The lock file of a COM port (COM5 and \\.\COM5 share one), in the same
// folder.
std::string com_lock_path(const std::string& device_name);
// The lock file of any target.
std::string lock_path(const lines::LineTarget& target);

}  // namespace win

#endif
