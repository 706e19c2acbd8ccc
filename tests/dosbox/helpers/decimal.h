// Unsigned decimal numbers written into a text line, for the helpers.
#ifndef QV715_TESTS_DOSBOX_DECIMAL_H
#define QV715_TESTS_DOSBOX_DECIMAL_H

#include <stdint.h>

#include "platform/pc.h"

// Appends the digits of `value` and one blank at text[at]; returns the new end.
inline int put_decimal(uint8_t* text, int at, uint32_t value)
{
    uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        text[at++] = digits[--n];
    text[at++] = ' ';
    return at;
}

// Writes `values` in decimal, blank-separated, as one CR LF line to the file
// `name`; 0 when done, 2 when the file cannot be created.
inline int write_decimal_line(const char* name, const uint32_t* values, int count)
{
    uint8_t text[12 * 4 + 2];
    int at = 0;
    for (int k = 0; k < count; ++k)
        at = put_decimal(text, at, values[k]);
    text[at - 1] = '\r';
    text[at++] = '\n';
    const int handle = pc::file_create(name);
    if (handle < 0)
        return 2;
    pc::file_write(handle, text, at);
    pc::file_close(handle);
    return 0;
}

// Parses the decimal digits of `s`; 0 on anything else.
inline uint32_t parse_decimal(const char* s)
{
    uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        value = value * 10 + static_cast<uint32_t>(*s - '0');
    return value;
}

#endif
