// The system calls the handler on a thread of its own, while the driver's
// thread waits at most until the next tick of the clock: from the stop on,
// the clock's next reading runs the driver's time out, and it lowers RTS
// and DTR, writes "03" and ends the process.
//
// Ctrl-C and Ctrl-Break are taken as handled: the process lives on to end
// itself that way.  After a close, log-off or shutdown event the system ends
// the process as soon as the handler returns (and after a grace time of a
// few seconds if it does not), so the handler does not return: the driver's
// own end, a few ticks later, ends this thread with the process.
//
// The about screen reads Ctrl-C as a key (processed input off); its own
// handler (console.cpp) is the only one then, as no port has been opened.
#include "platform/windows/console_stops.h"

#include <windows.h>

#include "platform/stop_clock/stop_clock.h"

namespace win {

namespace {

BOOL WINAPI on_console_event(DWORD event)
{
    stop_clock::request_stop();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void catch_console_stops() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace win
