// A run whose line is held by another run of this driver may wait its turn
// (QV715_LOCK_WAIT, in seconds): the OS shell waits in the line's lock
// where it can (Linux), or tries it once per attempt, and tells a lock held
// by another run apart from every other failure; the limit, the stop and
// what the log is told are the same on every hosted OS.
#ifndef QV715_HOSTED_LOCK_WAIT_H
#define QV715_HOSTED_LOCK_WAIT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/bus_wait/waiting_line.h"

namespace hosted {

// The longest wait a setting can ask for: an hour.
const uint64_t LOCK_WAIT_LIMIT_NS = 3600ull * 1000000000ull;

// The wait QV715_LOCK_WAIT's value asks for, in ns: a number of seconds,
// with a fraction of up to three digits ("2", "0.5"), capped at an hour.
// Unset, empty, negative or anything that is not such a number: 0, no wait.
uint64_t lock_wait_ns(const char* setting);

// One attempt at opening the line: the line, or nullptr with `fault` saying
// why and `held_by_another_run` set when only another run's lock stood in
// the way.  With `wait_until_ns` (on the clock; 0: try once) the attempt
// may wait in the lock itself for the other run to let go, until then or a
// stop; where the OS cannot, it tries once, and the wait tries again.
using OpenAttempt = std::function<std::unique_ptr<buswait::WaitingLine>(
    std::string& fault, bool& held_by_another_run, uint64_t wait_until_ns)>;

// What the OS gives the wait: its clock, a sleep, and whether a stop came.
struct WaitClock {
    std::function<uint64_t()> now_ns;
    std::function<void(uint64_t)> sleep_ns;
    std::function<bool()> stop_requested;
};

// Opens the line, trying again while another run holds it, for up to
// limit_ns.  nullptr, with `fault` saying why and how long the run waited,
// when it cannot be opened in that time.  A stop during the wait gives a
// line with nothing behind it, on which the run's first wait ends it as a
// stopped run ends.  `waited` says how long it waited for a line it opened
// after waiting ("" when it did not wait), for the exchange log.
std::unique_ptr<buswait::WaitingLine> open_in_turn(const OpenAttempt& attempt, uint64_t limit_ns,
                                                   const WaitClock& clock, std::string& fault,
                                                   std::string& waited);

// "1.234 s".
std::string seconds_text(uint64_t ns);

}  // namespace hosted

#endif
