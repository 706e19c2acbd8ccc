/*
 * Paints a four-row framed box and a key prompt on the text console, then holds the screen until a
 * key comes. Each box row is built whole in a local buffer, borders included, and goes out in one
 * write at a position set just before it. No state is kept between calls.
 */
#include "driver/about_screen.h"

#include "platform/pc.h"
#include "qv715_version.h"

#include <stdint.h>

// The box in code page 437: 63 characters wide at columns 10 to 72,
// rows 9 to 12; a single line on top, a double line at the bottom.
static const int BOX_COLUMN = 10;
static const int BOX_TOP_ROW = 9;
static const int BOX_INSIDE = 61;
static const int PROMPT_COLUMN = 25;
static const int PROMPT_ROW = 23;

static const uint8_t CP437_TOP_LEFT = 0xDA;
static const uint8_t CP437_TOP_RIGHT = 0xBF;
static const uint8_t CP437_BOTTOM_LEFT = 0xC0;
static const uint8_t CP437_BOTTOM_RIGHT = 0xD9;
static const uint8_t CP437_SINGLE_HORIZONTAL = 0xC4;
static const uint8_t CP437_DOUBLE_HORIZONTAL = 0xCD;
static const uint8_t CP437_VERTICAL = 0xB3;

// The version comes from the build; the length check below keeps a longer
// one from pushing the box out of shape.
static const char TITLE[] = "   QV715DOS -  QV715 Serial Driver   *   Version " QV715_VERSION " 2026   ";
static const char MAKER[] = "          QV715 Project - Serial Instrument Drivers          ";
static const char PROMPT[] = "................ Press any key";

// sizeof counts the closing zero, hence the - 1. write_framed relies on this length: it copies 61
// characters without looking for a zero, so a shorter text would be read past its end.
static_assert(sizeof TITLE - 1 == BOX_INSIDE, "the title fills the box");
static_assert(sizeof MAKER - 1 == BOX_INSIDE, "the maker line fills the box");

static void write_edge(int row, uint8_t left, uint8_t line, uint8_t right)
{
    // Corners go at indexes 0 and 62, the line at 1 to 61.
    uint8_t text[BOX_INSIDE + 2];
    text[0] = left;
    for (int k = 1; k <= BOX_INSIDE; ++k)
        text[k] = line;
    text[BOX_INSIDE + 1] = right;
    pc::console_goto(BOX_COLUMN, row);
    pc::console_write(text, BOX_INSIDE + 2);
}

static void write_framed(int row, const char* inside)
{
    uint8_t text[BOX_INSIDE + 2];
    text[0] = CP437_VERTICAL;
    for (int k = 0; k < BOX_INSIDE; ++k)
        text[k + 1] = static_cast<uint8_t>(inside[k]);
    text[BOX_INSIDE + 1] = CP437_VERTICAL;
    pc::console_goto(BOX_COLUMN, row);
    pc::console_write(text, BOX_INSIDE + 2);
}

void interrogacao1()
{
    // Hidden until the last step; a return added in between must show the cursor again.
    pc::console_hide_cursor();
    pc::console_clear();
    write_edge(BOX_TOP_ROW, CP437_TOP_LEFT, CP437_SINGLE_HORIZONTAL, CP437_TOP_RIGHT);
    write_framed(BOX_TOP_ROW + 1, TITLE);
    write_framed(BOX_TOP_ROW + 2, MAKER);
    write_edge(BOX_TOP_ROW + 3, CP437_BOTTOM_LEFT, CP437_DOUBLE_HORIZONTAL, CP437_BOTTOM_RIGHT);
    pc::console_goto(PROMPT_COLUMN, PROMPT_ROW);
    // The length leaves out the string's closing zero, which would otherwise be written as a
    // character.
    pc::console_write(reinterpret_cast<const uint8_t*>(PROMPT), static_cast<int>(sizeof PROMPT - 1));
    pc::console_read_key();
    pc::console_clear();
    pc::console_show_cursor();
}
