// The about screen's console on a terminal.
//
// The cursor shape, the clearing and the cursor moves are terminal escape
// sequences sent to the controlling terminal, so that they act on the screen
// even when standard output goes to a file; without a controlling terminal
// they go to standard output if that is a terminal, and are dropped if not.
// The texts go to standard output, translated from code page 437 to UTF-8.
//
// The key is read from the controlling terminal (or from standard input when
// that is a terminal) in raw mode (terminal_mode.h).  With no terminal to read,
// standard input gives the key: one byte of a file or pipe, and the end of
// the file (or a closed standard input) ends the wait at once.
#include "platform/pc.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/hosted/cp437.h"
#include "platform/linux/terminal_mode.h"
#include "platform/linux/write_all.h"

namespace pc {

namespace {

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

// Where the escape sequences go; NONE when nowhere.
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

void send_control(const char* sequence)
{
    const int fd = control_fd();
    if (fd == NONE)
        return;
    size_t length = 0;
    while (sequence[length] != 0)
        ++length;
    linux_os::write_all(fd, sequence, length);
}

}  // namespace

void console_hide_cursor() { linux_os::terminal_hide_cursor(control_fd()); }

void console_show_cursor() { linux_os::terminal_show_cursor(control_fd()); }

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
    uint8_t utf8[CHUNK * hosted::CP437_UTF8_MAX];
    for (int start = 0; start < count; start += CHUNK) {
        const int end = count - start < CHUNK ? count : start + CHUNK;
        size_t n = 0;
        for (int k = start; k < end; ++k)
            n += static_cast<size_t>(hosted::cp437_to_utf8(text[k], utf8 + n));
        linux_os::write_all(STDOUT_FILENO, utf8, n);
    }
}

void console_read_key()
{
    const int tty = terminal_fd();
    if (tty != NONE) {
        linux_os::terminal_read_key(tty);
        return;
    }
    if (::isatty(STDIN_FILENO)) {
        linux_os::terminal_read_key(STDIN_FILENO);
        return;
    }
    // No terminal: one byte of the file or pipe, none at its end.
    uint8_t byte;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace pc
