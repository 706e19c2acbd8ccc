// The terminal state that the about screen changes and must put back: the
// cursor's visibility and the raw mode of the key read.  Both are put back
// on every way out, a signal that ends or stops the process included.
#ifndef QV715_LINUX_TERMINAL_MODE_H
#define QV715_LINUX_TERMINAL_MODE_H

namespace linux_os {

// Hide or show the cursor with its escape sequence on `fd` (nothing is sent
// when `fd` is negative).  A hidden cursor is shown again when a signal ends
// or stops the process, and hidden again when it continues.
void terminal_hide_cursor(int fd);
void terminal_show_cursor(int fd);

// Waits for one key press on the terminal `fd` in raw mode, so that Ctrl-C
// and the like are keys too.  The bytes of one key (an arrow sends several)
// are read together, so that none is left over for the shell.  When `fd` has
// no terminal mode to change, one byte is read as it is.
void terminal_read_key(int fd);

}  // namespace linux_os

#endif
