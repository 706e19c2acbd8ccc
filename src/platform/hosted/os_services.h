// What each OS shell gives the hosted part: one definition of each in
// platform/linux and in platform/windows, linked into that OS's program
// only.  The policy over these (which lock, taken when, held how long) is
// hosted's own (line_open.h, hosted_bus.cpp).
#ifndef QV715_HOSTED_OS_SERVICES_H
#define QV715_HOSTED_OS_SERVICES_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hosted/os_channel.h"
#include "platform/hosted/os_clock.h"
#include "platform/hosted/queued_line.h"

namespace hosted {

// A port has a line, or waits for one: from now on a stop (signal, console
// event) must end the run through the exchange's abort, which lowers the
// lines, and the line's timed waits are to be kept to the microsecond.
// Called once.
void os_line_opened();

// --- Lines ------------------------------------------------------------------

// The machine's own serial port behind COMn (1 to 4) when QV715_COMn is not set.
std::string os_default_device(int com_number);

// The folder of the lock files when QV715_LOCK_DIR is not set.
std::string os_default_lock_folder();
// Whether every local user may make and remove files in `folder`, and so
// take the place of a lock file a run holds.
bool os_folder_open_to_all(const std::string& folder);
// `name` in `folder`, with the OS's separator.
std::string os_path_in(const std::string& folder, const std::string& name);
// The name (no folder) of the lock file of a serial device, one for every
// name of the same device; "" when `device_path` names none.
std::string os_device_lock_name(const std::string& device_path);

// A lock file taken, held until this is destroyed (or the process ends,
// however it ends).
class LockFile {
public:
    virtual ~LockFile() = default;
    // "" while the file at the lock's path is still the one this holds;
    // otherwise what became of it ("removed", "replaced"), for the log.
    virtual std::string lost() const = 0;
};

// Takes the lock file at `path`, making it where it is missing.  nullptr
// when it cannot be taken, with `fault` saying why for people and
// `held_by_another_run` set when another run holds it.  With `wait_until_ns`
// (on os_now_ns(); 0: no wait) a lock another run holds may be waited for
// in the lock itself until then, or until a stop signal; an OS that cannot
// wait so tries once.
std::unique_ptr<LockFile> os_take_lock_file(const std::string& path, std::string& fault,
                                            bool& held_by_another_run, uint64_t wait_until_ns);

// A TCP connection to host:port within timeout_ms, as a non-blocking channel
// with no batching of small writes.  nullptr when none is made, with `fault`
// saying why, to follow "the TCP peer HOST:PORT ": "refused the
// connection", "did not answer within N ms", the resolver's or the
// socket's own error.
std::unique_ptr<OsChannel> os_connect(const std::string& host, const std::string& port, int timeout_ms,
                                      std::string& fault);

// The serial device at `path`, opened for this process alone.  nullptr when
// it cannot be, with `fault` saying why (the path first).
std::unique_ptr<QueuedLine> os_open_device(const std::string& path, std::string& fault);

}  // namespace hosted

#endif
