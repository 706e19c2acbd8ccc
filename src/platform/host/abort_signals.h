// The signals that tell a hosted run to stop (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT), caught once a line stands behind a port, so that the run ends as
// a failed exchange does rather than with its line left as it was.
#ifndef QV715_HOST_ABORT_SIGNALS_H
#define QV715_HOST_ABORT_SIGNALS_H

#include <cstdint>

namespace host {

// Installs the handlers; later calls do nothing.
void catch_stop_signals();

// The tick clock's reading as it is, or, once a stop signal has come, a day
// later than the reading before it.
int32_t ticks_unless_stopped(int32_t ticks);

}  // namespace host

#endif
