#include "platform/linux/terminal_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/write_all.h"

namespace linux_os {

namespace {

const char HIDE_CURSOR[] = "\x1b[?25l";
const char SHOW_CURSOR[] = "\x1b[?25h";

const int NONE = -1;

// Read by the signal handlers, hence plain globals of simple types.
volatile sig_atomic_t hidden_cursor_fd = NONE;  // where the cursor is hidden
volatile sig_atomic_t key_fd_in_raw_mode = NONE;
termios mode_found{};

void send(int fd, const char* sequence, size_t length)
{
    if (fd >= 0)
        write_all(fd, sequence, length);
}

void put_terminal_back()
{
    if (key_fd_in_raw_mode != NONE)
        ::tcsetattr(key_fd_in_raw_mode, TCSANOW, &mode_found);
    send(hidden_cursor_fd, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
}

void enter_raw_mode(int fd)
{
    termios raw = mode_found;
    // No line editing, no echo, no signals from the keyboard and no XON/XOFF:
    // every key, Ctrl-C, Ctrl-\ , Ctrl-Z and Ctrl-S included, reaches the read.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    key_fd_in_raw_mode = fd;
    ::tcsetattr(fd, TCSANOW, &raw);
}

// --- Signals during the wait -------------------------------------------------------

// The signals whose default action ends the process.  Ctrl-C and the like no
// longer come from the keyboard in raw mode, but kill(1), a hang-up or the
// host application can still send them.
const int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
const int FATAL_SIGNAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

struct sigaction actions_found[FATAL_SIGNAL_COUNT];
struct sigaction stop_action_found;

void raise_again(int signal_number, const struct sigaction& action)
{
    ::sigaction(signal_number, &action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
}

// The terminal is put back, then the signal takes the action it had before
// the wait: the default (the end of the process) unless another part of the
// program had its own handler in place.
void on_fatal_signal(int signal_number)
{
    put_terminal_back();
    for (int k = 0; k < FATAL_SIGNAL_COUNT; ++k)
        if (FATAL_SIGNALS[k] == signal_number)
            raise_again(signal_number, actions_found[k]);
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    put_terminal_back();
    struct sigaction stopping {};
    stopping.sa_handler = SIG_DFL;
    raise_again(signal_number, stopping);
    // Continued: take the terminal again and wait on.
    struct sigaction again {};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    if (key_fd_in_raw_mode != NONE)
        enter_raw_mode(key_fd_in_raw_mode);
    send(hidden_cursor_fd, HIDE_CURSOR, sizeof HIDE_CURSOR - 1);
    errno = saved_errno;
}

void catch_signals()
{
    struct sigaction catching {};
    catching.sa_handler = on_fatal_signal;
    sigemptyset(&catching.sa_mask);
    for (int k = 0; k < FATAL_SIGNAL_COUNT; ++k)
        sigaddset(&catching.sa_mask, FATAL_SIGNALS[k]);
    for (int k = 0; k < FATAL_SIGNAL_COUNT; ++k) {
        ::sigaction(FATAL_SIGNALS[k], nullptr, &actions_found[k]);
        // A signal the parent chose to ignore (nohup) stays ignored.
        if (actions_found[k].sa_handler != SIG_IGN)
            ::sigaction(FATAL_SIGNALS[k], &catching, nullptr);
    }
    struct sigaction stopping = catching;
    stopping.sa_handler = on_stop_signal;
    ::sigaction(SIGTSTP, nullptr, &stop_action_found);
    if (stop_action_found.sa_handler != SIG_IGN)
        ::sigaction(SIGTSTP, &stopping, nullptr);
}

void release_signals()
{
    for (int k = 0; k < FATAL_SIGNAL_COUNT; ++k)
        ::sigaction(FATAL_SIGNALS[k], &actions_found[k], nullptr);
    ::sigaction(SIGTSTP, &stop_action_found, nullptr);
}

}  // namespace

void terminal_hide_cursor(int fd)
{
    hidden_cursor_fd = fd < 0 ? NONE : fd;
    send(fd, HIDE_CURSOR, sizeof HIDE_CURSOR - 1);
}

void terminal_show_cursor(int fd)
{
    send(fd, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
    hidden_cursor_fd = NONE;
}

void terminal_read_key(int fd)
{
    if (::tcgetattr(fd, &mode_found) != 0) {
        uint8_t byte;
        while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        return;
    }
    catch_signals();
    enter_raw_mode(fd);
    uint8_t key[32];
    while (::read(fd, key, sizeof key) < 0 && errno == EINTR) {
    }
    ::tcsetattr(fd, TCSANOW, &mode_found);
    key_fd_in_raw_mode = NONE;
    release_signals();
}

}  // namespace linux_os
