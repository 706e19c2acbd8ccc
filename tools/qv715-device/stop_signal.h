// SIGINT and SIGTERM end the device between two waits, never inside one:
// they are blocked except while the device sleeps in ppoll(), so a signal
// that comes just before a wait still ends it at once.
#ifndef QV715_DEVICE_STOP_SIGNAL_H
#define QV715_DEVICE_STOP_SIGNAL_H

#include <csignal>

namespace device {

// Blocks the stop signals and installs their handler.
void install_stop_signals();

// The signal mask to wait with: the stop signals let through.
const sigset_t* stop_wait_mask();

// Whether a stop signal has come.
bool stop_requested();

}  // namespace device

#endif
