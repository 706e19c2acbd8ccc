// A stop signal ends the run through the exchange's own abort.  The handler
// only notes the signal; from then on every reading of the tick clock is a
// day after the one before, so the wait in progress, and any wait begun
// after it, runs out at its next time check.  The driver then does what it
// does whenever its time runs out: interrupts on, RTS and then DTR lowered,
// status "03", process end, at which the lines close (a tty's exclusive use
// is cleared, a TCP peer sees the lines drop before the connection closes).
// A signal that comes while no wait is left (the status "00" being written)
// changes nothing: the run is ending as it should.
#include "platform/host/abort_signals.h"

#include "hw/pc_timer.h"

#include <csignal>

namespace host {

namespace {

const int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};


volatile sig_atomic_t stop_requested = 0;

void note_stop(int) { stop_requested = 1; }

}  // namespace

void catch_stop_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait in a system call ends at once
    for (int signal_number : STOP_SIGNALS)
        ::sigaction(signal_number, &action, nullptr);
}

int32_t ticks_unless_stopped(int32_t ticks)
{
    static uint32_t added = 0;
    if (!stop_requested)
        return ticks;
    added += pc_timer::TICKS_PER_DAY;
    // The driver takes differences of readings as wrapping 32-bit values.
    return static_cast<int32_t>(static_cast<uint32_t>(ticks) + added);
}

}  // namespace host
