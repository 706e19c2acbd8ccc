/*
 * Turns SIGINT and SIGTERM into a flag for stop_requested() to read; install_stop_signals() must
 * run first, as it fills the mask stop_wait_mask() hands out.
 */
#include "stop_signal.h"

namespace device {

namespace {

volatile sig_atomic_t stop_flag = 0;
sigset_t wait_mask;

void on_stop(int) { stop_flag = 1; }

}  // namespace

void install_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // wait_mask receives the mask in force before this block; both signals are then removed, in
    // case they were already blocked.
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
}

const sigset_t* stop_wait_mask() { return &wait_mask; }

bool stop_requested() { return stop_flag != 0; }

}  // namespace device
