// The about screen's console on Windows.
//
// On a console the box is drawn with the console's own calls: the code page
// 437 text becomes UTF-16 (WriteConsoleW), so the box characters show
// whatever code page the console is set to, and the cursor moves within the
// visible window.  Output redirected to a file or pipe gets the text as
// UTF-8, as the Linux build writes it, and no screen control.
//
// The key comes from the console's input with processed input off, so that
// Ctrl-C arrives as a key like any other; the input mode is put back after
// the key, and by a control handler if the process is ended meanwhile
// (Ctrl-Break, the window closed).  With no console to read, standard input
// gives the key: one byte of a file or pipe, and its end ends the wait.
#include "platform/pc.h"

#include <windows.h>

#include "platform/hosted/cp437.h"

namespace pc {

namespace {

HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool output_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(output(), &mode) != 0;
}

void set_cursor_visible(bool visible)
{
    CONSOLE_CURSOR_INFO info{};
    if (!GetConsoleCursorInfo(output(), &info))
        return;
    info.bVisible = visible ? TRUE : FALSE;
    SetConsoleCursorInfo(output(), &info);
}

// The input mode to put back, while a key wait has changed it.
HANDLE waiting_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

void restore_input_mode()
{
    if (waiting_input != INVALID_HANDLE_VALUE)
        SetConsoleMode(waiting_input, saved_input_mode);
}

BOOL WINAPI on_console_event(DWORD)
{
    restore_input_mode();
    set_cursor_visible(true);
    return FALSE;  // the default action follows: the process ends
}

bool is_modifier(WORD key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
        key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

void wait_for_console_key(HANDLE input)
{
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(input, &record, 1, &n) || n == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !is_modifier(record.Event.KeyEvent.wVirtualKeyCode))
            return;
    }
}

}  // namespace

void console_hide_cursor() { set_cursor_visible(false); }

void console_show_cursor() { set_cursor_visible(true); }

void console_clear()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output(), &info))
        return;
    const COORD top{0, info.srWindow.Top};
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output(), L' ', cells, top, &done);
    FillConsoleOutputAttribute(output(), info.wAttributes, cells, top, &done);
    SetConsoleCursorPosition(output(), top);
}

void console_goto(int column, int row)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output(), &info))
        return;
    const COORD at{static_cast<SHORT>(info.srWindow.Left + (column > 0 ? column - 1 : 0)),
                   static_cast<SHORT>(info.srWindow.Top + (row > 0 ? row - 1 : 0))};
    SetConsoleCursorPosition(output(), at);
}

void console_write(const uint8_t* text, int count)
{
    const int CHUNK = 256;
    const bool console = output_is_console();
    for (int start = 0; start < count; start += CHUNK) {
        const int end = count - start < CHUNK ? count : start + CHUNK;
        DWORD done = 0;
        if (console) {
            wchar_t wide[CHUNK];
            DWORD n = 0;
            for (int k = start; k < end; ++k)
                wide[n++] = static_cast<wchar_t>(hosted::cp437_to_unicode(text[k]));
            WriteConsoleW(output(), wide, n, &done, nullptr);
        } else {
            uint8_t utf8[CHUNK * hosted::CP437_UTF8_MAX];
            DWORD n = 0;
            for (int k = start; k < end; ++k)
                n += static_cast<DWORD>(hosted::cp437_to_utf8(text[k], utf8 + n));
            WriteFile(output(), utf8, n, &done, nullptr);
        }
    }
}

void console_read_key()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode)) {
        saved_input_mode = mode;
        waiting_input = input;
        SetConsoleCtrlHandler(on_console_event, TRUE);
        SetConsoleMode(
            input,
            mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        FlushConsoleInputBuffer(input);
        wait_for_console_key(input);
        restore_input_mode();
        waiting_input = INVALID_HANDLE_VALUE;
        SetConsoleCtrlHandler(on_console_event, FALSE);
        return;
    }
    // No console: one byte of the file or pipe, none at its end.
    uint8_t byte;
    DWORD n = 0;
    ReadFile(input, &byte, 1, &n, nullptr);
}

}  // namespace pc
