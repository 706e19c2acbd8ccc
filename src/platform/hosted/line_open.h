// How a COM port gets its line, the same on every hosted OS: which target
// its setting names, where the lock files are, and the order of a line's
// open: the lock first, so that a second run never reaches the peer or the
// device, then the line, then the lock held for as long as the line lives.
// The OS calls themselves are the shell's (os_services.h).
#ifndef QV715_HOSTED_LINE_OPEN_H
#define QV715_HOSTED_LINE_OPEN_H

#include <memory>
#include <optional>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/hosted/os_services.h"
#include "platform/line_target/line_target.h"

namespace hosted {

// The target of COMn (1 to 4) given its QV715_COMn setting (null or empty:
// not set, the machine's own port); nullopt for a tcp: or rfc2217: setting
// that is not HOST:PORT.
std::optional<lines::LineTarget> com_line_target(int com_number, const char* setting);

// The folder of the lock files: $QV715_LOCK_DIR, or the OS's default.
std::string lock_folder();

// The lock file that keeps two runs off the target at the same time ("" when
// it has none: a path that is no serial device).  One file for every
// spelling of a TCP target (tcp: and rfc2217: alike) and for every name of
// a device.
std::string lock_path(const lines::LineTarget& target);

// A note for the log when the target's lock lies in a folder every local
// user may write (any of them may then take the lock's place); "" otherwise.
std::string lock_folder_note(const lines::LineTarget& target);

// One attempt at a line.  Its lock is tried once, or, with `wait_until_ns`
// (on os_now_ns()), waited for while another run holds it, where the OS can
// wait in the lock itself (os_take_lock_file), until then or a stop.
struct LineOpening {
    std::unique_ptr<buswait::WaitingLine> line;  // null: no line
    std::unique_ptr<LockFile> lock;              // held while the line is used; null when it has none
    std::string fault;                           // why there is no line, for the log
    bool held_by_another_run = false;            // only another run's lock stood in the way
};
LineOpening open_line(const lines::LineTarget& target, uint64_t wait_until_ns = 0);

// What became of a lock held until the run's end, for the log ("" when all
// is well): a lock file removed or replaced while the run held it may have
// let another run onto the line.
std::string lock_lost_note(const LockFile& lock, const std::string& path);

}  // namespace hosted

#endif
