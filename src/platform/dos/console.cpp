// The about screen's console.  The cursor and the screen go through the
// BIOS video service, so they act on the screen even when standard output
// is redirected; the texts go through DOS standard output, so that a
// redirection takes them; the key comes from the BIOS keyboard service, so
// that Ctrl-C is a key like any other and does not end the program.
#include "platform/dos/dos_call.h"
#include "platform/dos/far_memory.h"
#include "platform/pc.h"

namespace {

const uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
const uint8_t VIDEO_SET_CURSOR_POSITION = 0x02;
const uint8_t VIDEO_SCROLL_UP = 0x06;
const uint8_t KEYBOARD_READ = 0x00;

// Start line bit 5 switches the cursor off.  The underline is lines 6 and 7
// of a colour text mode's 8-line cell, lines 11 and 12 of the monochrome
// adapter's 14-line cell.
const uint16_t CURSOR_HIDDEN = 0x2000;
const uint16_t CURSOR_UNDERLINE = 0x0607;
const uint16_t CURSOR_UNDERLINE_MONOCHROME = 0x0B0C;

const uint16_t BIOS_VIDEO_MODE = 0x0049;  // byte: the current video mode
const uint8_t VIDEO_MODE_MONOCHROME = 7;

const uint8_t TEXT_COLUMNS = 80;
const uint8_t TEXT_ROWS = 25;
const uint8_t ATTRIBUTE_NORMAL = 0x07;  // light grey on black
const uint8_t VIDEO_PAGE = 0;

// Some BIOSes lose BP in their video functions: it is kept around the call.
void video(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx)
{
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "memory", "cc", "esi", "edi");
}

uint32_t high(uint8_t h, uint8_t l) { return static_cast<uint32_t>(h) << 8 | l; }

}  // namespace

namespace pc {

void console_hide_cursor() { video(high(VIDEO_SET_CURSOR_SHAPE, 0), 0, CURSOR_HIDDEN, 0); }
void console_show_cursor()
{
    const bool monochrome = dos::far_read8(dos::BIOS_DATA_SEGMENT, BIOS_VIDEO_MODE) == VIDEO_MODE_MONOCHROME;
    video(high(VIDEO_SET_CURSOR_SHAPE, 0), 0, monochrome ? CURSOR_UNDERLINE_MONOCHROME : CURSOR_UNDERLINE, 0);
}

void console_goto(int column, int row)
{
    video(high(VIDEO_SET_CURSOR_POSITION, 0), high(VIDEO_PAGE, 0), 0,
          high(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1)));
}

void console_clear()
{
    // AL = 0 scrolls the whole window blank.
    video(high(VIDEO_SCROLL_UP, 0), high(ATTRIBUTE_NORMAL, 0), high(0, 0),
          high(TEXT_ROWS - 1, TEXT_COLUMNS - 1));
    console_goto(1, 1);
}

void console_write(const uint8_t* text, int count)
{
    dos::DosRegisters r{dos::function(dos::DOS_WRITE), dos::DOS_STANDARD_OUTPUT, static_cast<uint32_t>(count),
                        dos::near_offset(text)};
    dos::dos_call(&r);
}

void console_read_key()
{
    uint32_t ax = high(KEYBOARD_READ, 0);
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
}

}  // namespace pc
