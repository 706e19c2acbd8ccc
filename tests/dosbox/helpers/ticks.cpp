// TICKS file: writes the BIOS tick count at 0040:006C and the midnight flag
// at 0040:0070, in decimal on one line, to the file.  The time-of-day cases
// run it before and after the driver.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"
#include "decimal.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const uint32_t values[] = {dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT),
                               dos::far_read8(dos::BIOS_DATA_SEGMENT, dos::BIOS_MIDNIGHT_FLAG)};
    return write_decimal_line(argv[1], values, 2);
}
