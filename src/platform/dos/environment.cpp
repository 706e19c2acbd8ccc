// The program's environment block: NAME=value strings, each ended by a
// zero byte, the block ended by an empty string, at the segment that the
// program segment prefix names.
#include "platform/pc.h"

extern "C" const uint16_t __psp_environment_segment[];

namespace {

// DOS keeps an environment within 32 KiB.
const uint16_t ENVIRONMENT_LIMIT = 0x8000;

// A byte of the segment that FS holds (set once: the compiled code never
// touches FS).  Offsets in 32 bits, as the compiled code addresses.
inline uint8_t fs_byte(uint32_t offset)
{
    uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(offset) : "memory");
    return value;
}

}  // namespace

namespace pc {

int environment_value(const char* name, char* value, int capacity)
{
    const uint16_t segment = __psp_environment_segment[0];
    if (segment == 0)
        return -1;
    asm volatile("movw %w0, %%fs" : : "r"(segment) : "memory");
    uint32_t at = 0;
    while (at < ENVIRONMENT_LIMIT && fs_byte(at) != 0) {
        // Does this string start with name and '='?
        const char* n = name;
        while (*n != 0 && fs_byte(at) == static_cast<uint8_t>(*n)) {
            ++n;
            ++at;
        }
        if (*n == 0 && fs_byte(at) == '=') {
            int length = 0;
            for (uint8_t c; ++at < ENVIRONMENT_LIMIT && (c = fs_byte(at)) != 0;) {
                if (length == capacity - 1)
                    return -1;
                value[length++] = static_cast<char>(c);
            }
            value[length] = 0;
            return length;
        }
        // The rest of this string (at may stand on its end already).
        while (at < ENVIRONMENT_LIMIT && fs_byte(at) != 0)
            ++at;
        ++at;
    }
    return -1;
}

// The drivers of the DOS lines have nothing to add to "no UART".
const char* line_fault(int) { return nullptr; }

}  // namespace pc
