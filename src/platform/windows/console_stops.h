// The console events that tell a run to stop (Ctrl-C, Ctrl-Break, the
// console window closed, the user logging off, the system shutting down),
// caught once a line stands behind a port, so that the run ends as a failed
// exchange does (platform/stop_clock), as the Linux build does on SIGINT and
// the like, rather than with its line left as it was.
#ifndef QV715_WINDOWS_CONSOLE_STOPS_H
#define QV715_WINDOWS_CONSOLE_STOPS_H

namespace win {

// Installs the handler (once a run: platform/hosted/hosted_bus.cpp).
void catch_console_stops();

}  // namespace win

#endif
