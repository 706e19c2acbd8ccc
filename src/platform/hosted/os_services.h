// What each OS shell gives the hosted bus (hosted_bus.cpp): one definition
// of each in platform/linux and in platform/windows, linked into that OS's
// program only.
#ifndef QV715_HOSTED_OS_SERVICES_H
#define QV715_HOSTED_OS_SERVICES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/line_target/line_target.h"

namespace hosted {

// The monotonic clock the UART models and the tick clock run on, and a
// sleep on it.
uint64_t os_now_ns();
void os_sleep_ns(uint64_t ns);
// A pause of the driver: returns at the deadline on os_now_ns(), as soon
// after it as the OS can wake the process, never before.
void os_pause_until(uint64_t deadline_ns);

// The target of COMn (1 to 4) given its QV715_COMn setting (null or empty:
// not set, the OS's own port); nullopt for a tcp: or rfc2217: setting that
// is not HOST:PORT.
std::optional<lines::LineTarget> os_com_line_target(int com_number, const char* setting);
// One attempt at the target's line, opened and held for this process, its
// lock tried without waiting; nullptr, with `fault` saying why for the
// exchange log, when it cannot be, and `held_by_another_run` set when the
// lock of another run of this driver is all that stands in the way.
std::unique_ptr<buswait::WaitingLine> os_open_line(const lines::LineTarget& target, std::string& fault,
                                                   bool& held_by_another_run);

// The lock file that keeps two runs off the target at the same time ("" when
// it has none): the exchange log must never be written over it.
std::string os_lock_path(const lines::LineTarget& target);

// A port has a line, or waits for one: from now on a stop (signal, console
// event) must end the run through the exchange's abort, which lowers the
// lines.  Later calls do nothing.
void os_line_opened();

}  // namespace hosted

#endif
