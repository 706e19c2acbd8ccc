/*
 * Walks the tail once: each turn of the outer loop skips separators, records where the next
 * argument starts in `text` and copies it there without its quotes.
 */
#include "platform/dos/command_tail.h"

namespace dos {

static const uint8_t BLANK = ' ';
static const uint8_t TAB = '\t';
static const uint8_t QUOTE = '"';
static const uint8_t CR = 0x0D;

int split_command_tail(const uint8_t* tail, int length, char* text, char** argv, int first)
{
    int count = 0;
    int at = 0;
    int k = 0;
    for (;;) {
        while (k < length && (tail[k] == BLANK || tail[k] == TAB))
            ++k;
        if (k >= length || tail[k] == CR || count == MAX_ARGUMENTS)
            return count;
        argv[first + count++] = text + at;
        int quoted = 0;
        for (; k < length && tail[k] != CR; ++k) {
            const uint8_t c = tail[k];
            // A quote only flips the state, so a"b c"d gives ab cd, and "" an empty argument.
            if (c == QUOTE)
                quoted = !quoted;
            else if (!quoted && (c == BLANK || c == TAB))
                break;
            else
                text[at++] = static_cast<char>(c);
        }
        text[at++] = 0;
    }
}

}  // namespace dos
