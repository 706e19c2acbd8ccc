// The program's environment block: NAME=value strings, each ended by a
// zero byte, the block ended by an empty string, at the segment that the
// program segment prefix names.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"

extern "C" const uint16_t __psp_environment_segment[];

namespace {

// DOS keeps an environment within 32 KiB.
const uint16_t ENVIRONMENT_LIMIT = 0x8000;

}  // namespace

namespace pc {

int environment_value(const char* name, char* value, int capacity)
{
    const uint16_t segment = __psp_environment_segment[0];
    if (segment == 0)
        return -1;
    uint16_t at = 0;
    while (at < ENVIRONMENT_LIMIT && dos::far_read8(segment, at) != 0) {
        // Does this string start with name and '='?
        int k = 0;
        while (name[k] != 0 &&
               dos::far_read8(segment, static_cast<uint16_t>(at + k)) == static_cast<uint8_t>(name[k]))
            ++k;
        uint16_t next = static_cast<uint16_t>(at + k);
        const int matches = name[k] == 0 && dos::far_read8(segment, next) == '=';
        if (matches)
            ++next;
        int length = 0;
        for (;; ++next) {
            const uint8_t c = dos::far_read8(segment, next);
            if (c == 0 || next >= ENVIRONMENT_LIMIT)
                break;
            if (matches) {
                if (length == capacity - 1)
                    return -1;
                value[length++] = static_cast<char>(c);
            }
        }
        if (matches) {
            value[length] = 0;
            return length;
        }
        at = static_cast<uint16_t>(next + 1);
    }
    return -1;
}

// The drivers of the DOS lines have nothing to add to "no UART".
const char* line_fault(int) { return nullptr; }

}  // namespace pc
