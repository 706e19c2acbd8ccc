// The signals that tell a hosted run to stop (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT), caught once a line stands behind a port, so that the run ends as
// a failed exchange does (platform/stop_clock) rather than with its line
// left as it was.
#ifndef QV715_LINUX_ABORT_SIGNALS_H
#define QV715_LINUX_ABORT_SIGNALS_H

namespace linux_os {

// Installs the handlers (once a run: platform/hosted/hosted_bus.cpp).
void catch_stop_signals();

}  // namespace linux_os

#endif
