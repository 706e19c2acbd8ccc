// The about screen's console on a terminal: ANSI escape sequences for the
// cursor and the screen, code page 437 text written as UTF-8.
#include "platform/pc.h"

#include <termios.h>
#include <unistd.h>

namespace pc {

static void put(const char* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    if (::write(STDOUT_FILENO, s, n) < 0) {
    }
}

void console_hide_cursor() { put("\x1b[?25l"); }
void console_show_cursor() { put("\x1b[?25h"); }
void console_clear() { put("\x1b[2J\x1b[H"); }

void console_goto(int column, int row)
{
    char s[16];
    int n = 0;
    s[n++] = '\x1b';
    s[n++] = '[';
    if (row >= 10) s[n++] = static_cast<char>('0' + row / 10);
    s[n++] = static_cast<char>('0' + row % 10);
    s[n++] = ';';
    if (column >= 10) s[n++] = static_cast<char>('0' + column / 10);
    s[n++] = static_cast<char>('0' + column % 10);
    s[n++] = 'H';
    s[n] = 0;
    put(s);
}

void console_write(const uint8_t* text, int count)
{
    if (::write(STDOUT_FILENO, text, static_cast<size_t>(count)) < 0) {
    }
}

void console_read_key()
{
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key;
    if (::read(STDIN_FILENO, &key, 1) < 0) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace pc
