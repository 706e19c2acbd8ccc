// The about screen's console on a terminal.
//
// The cursor shape, the clearing and the cursor moves are terminal escape
// sequences sent to the controlling terminal, so that they act on the screen
// even when standard output goes to a file; without a controlling terminal
// they go to standard output if that is a terminal, and are dropped if not.
// The texts go to standard output, translated from code page 437 to UTF-8.
//
// The key is read from the controlling terminal (or from standard input when
// that is a terminal) in raw mode with signals off, so that Ctrl-C is a key
// like any other.  The terminal's mode and cursor are put back on every way
// out of the wait, a fatal signal included.  With no terminal to read,
// standard input gives the key: one byte of a file or pipe, and the end of
// the file (or a closed standard input) ends the wait at once.
#include "platform/pc.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pc {

namespace {

// --- Code page 437 to UTF-8 --------------------------------------------------

// The characters of the bytes 0x80 to 0xFF; the lower half is ASCII.
const uint16_t CP437_UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Every character of the table is below U+10000: three UTF-8 bytes at most.
const int UTF8_MAX_PER_CHARACTER = 3;

int put_utf8(uint8_t byte, uint8_t* out)
{
    if (byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    const unsigned c = CP437_UPPER_HALF[byte - 0x80];
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

// --- Writing -------------------------------------------------------------------

// Async-signal-safe, so the signal handlers below can use it too.
void write_all(int fd, const void* data, size_t count)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // nothing sensible to do about a console that fails
        p += n;
        count -= static_cast<size_t>(n);
    }
}

size_t length(const char* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// --- The terminal ----------------------------------------------------------------

const char HIDE_CURSOR[] = "\x1b[?25l";
const char SHOW_CURSOR[] = "\x1b[?25h";
const char CLEAR_AND_HOME[] = "\x1b[2J\x1b[H";

const int NOT_OPENED_YET = -2;
const int NONE = -1;

int controlling_terminal = NOT_OPENED_YET;

// The controlling terminal, opened once; NONE when the process has none.
int terminal_fd()
{
    if (controlling_terminal == NOT_OPENED_YET) {
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        controlling_terminal = fd < 0 ? NONE : fd;
    }
    return controlling_terminal;
}

int control_terminal = NOT_OPENED_YET;

// Where the escape sequences go; settled by the first of them, so that the
// signal handlers find it settled.
int control_fd()
{
    if (control_terminal == NOT_OPENED_YET) {
        const int tty = terminal_fd();
        if (tty != NONE)
            control_terminal = tty;
        else
            control_terminal = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : NONE;
    }
    return control_terminal;
}

// Read by the signal handlers, hence plain globals of simple types.
volatile sig_atomic_t cursor_hidden = 0;
volatile sig_atomic_t key_fd_in_raw_mode = NONE;
termios mode_found{};

void send_control(const char* sequence)
{
    const int fd = control_fd();
    if (fd != NONE)
        write_all(fd, sequence, length(sequence));
}

void put_terminal_back()
{
    if (key_fd_in_raw_mode != NONE)
        ::tcsetattr(key_fd_in_raw_mode, TCSANOW, &mode_found);
    if (cursor_hidden) {
        const int fd = control_fd();
        if (fd != NONE)
            write_all(fd, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
    }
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

void reraise_with_default_action(int signal_number)
{
    ::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
}

void on_fatal_signal(int signal_number)
{
    put_terminal_back();
    reraise_with_default_action(signal_number);
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    put_terminal_back();
    reraise_with_default_action(signal_number);
    // Continued: take the terminal again and wait on.
    struct sigaction again {};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    if (key_fd_in_raw_mode != NONE)
        enter_raw_mode(key_fd_in_raw_mode);
    if (cursor_hidden)
        send_control(HIDE_CURSOR);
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

// --- Reading the key ---------------------------------------------------------------

// One key press from a terminal.  A key such as an arrow sends several bytes
// at once; they are read together so that none is left over for the shell.
void read_key_from_terminal(int fd)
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

}  // namespace

void console_hide_cursor()
{
    cursor_hidden = 1;
    send_control(HIDE_CURSOR);
}

void console_show_cursor()
{
    send_control(SHOW_CURSOR);
    cursor_hidden = 0;
}

void console_clear() { send_control(CLEAR_AND_HOME); }

void console_goto(int column, int row)
{
    // ESC [ row ; column H, both 1-based like ours.
    char s[2 + 10 + 1 + 10 + 2];
    int n = 0;
    s[n++] = '\x1b';
    s[n++] = '[';
    const int numbers[2] = {row, column};
    for (int k = 0; k < 2; ++k) {
        char digits[10];
        int d = 0;
        unsigned v = numbers[k] > 0 ? static_cast<unsigned>(numbers[k]) : 1u;
        do {
            digits[d++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (d > 0)
            s[n++] = digits[--d];
        s[n++] = k == 0 ? ';' : 'H';
    }
    s[n] = 0;
    send_control(s);
}

void console_write(const uint8_t* text, int count)
{
    // Each piece goes out in as few writes as it takes, so that it shows whole
    // at the position set just before it.
    const int CHUNK = 256;
    uint8_t utf8[CHUNK * UTF8_MAX_PER_CHARACTER];
    for (int start = 0; start < count; start += CHUNK) {
        const int end = count - start < CHUNK ? count : start + CHUNK;
        size_t n = 0;
        for (int k = start; k < end; ++k)
            n += static_cast<size_t>(put_utf8(text[k], utf8 + n));
        write_all(STDOUT_FILENO, utf8, n);
    }
}

void console_read_key()
{
    const int tty = terminal_fd();
    if (tty != NONE) {
        read_key_from_terminal(tty);
        return;
    }
    if (::isatty(STDIN_FILENO)) {
        read_key_from_terminal(STDIN_FILENO);
        return;
    }
    // No terminal: one byte of the file or pipe, none at its end.
    uint8_t byte;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace pc
