// TICKS [/W] file: writes the BIOS tick count at 0040:006C and the midnight
// flag at 0040:0070, in decimal on one line, to the file.  The time-of-day
// cases run it before and after the driver.
//
// With /W it first waits for the count to move, so that a program started
// next begins just after a tick: the driver's clock, which starts at a whole
// tick of its own, is then nearly in step with the BIOS's ticks.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"
#include "decimal.h"

static uint32_t bios_ticks() { return dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT); }

static bool is_wait_option(const char* s) { return s[0] == '/' && (s[1] == 'W' || s[1] == 'w') && s[2] == 0; }

int main(int argc, char** argv)
{
    if (argc == 3 && is_wait_option(argv[1])) {
        const uint32_t start = bios_ticks();
        while (bios_ticks() == start) {
        }
    } else if (argc != 2) {
        return 1;
    }
    const uint32_t values[] = {bios_ticks(), dos::far_read8(dos::BIOS_DATA_SEGMENT, dos::BIOS_MIDNIGHT_FLAG)};
    return write_decimal_line(argv[argc - 1], values, 2);
}
