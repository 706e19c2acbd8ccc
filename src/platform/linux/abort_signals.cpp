// The handler only notes the signal (platform/stop_clock); the wait it
// interrupts (no restart) then finds its time run out.  At the process end
// the lines close: a tty's exclusive use is cleared, a TCP peer sees the
// lines drop before the connection closes.
#include "platform/linux/abort_signals.h"

#include <csignal>

#include "platform/stop_clock/stop_clock.h"

namespace linux_os {

namespace {

const int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void note_stop(int) { stop_clock::request_stop(); }

}  // namespace

void catch_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait in a system call ends at once
    for (int signal_number : STOP_SIGNALS)
        ::sigaction(signal_number, &action, nullptr);
}

}  // namespace linux_os
