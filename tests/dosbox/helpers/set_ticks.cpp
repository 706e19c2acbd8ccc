// SETTICKS n: sets the BIOS tick count (the time of day) to n ticks, to
// bring a run close to midnight.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"
#include "decimal.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    pc::disable();
    dos::far_write32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT, parse_decimal(argv[1]));
    dos::far_write8(dos::BIOS_DATA_SEGMENT, dos::BIOS_MIDNIGHT_FLAG, 0);
    pc::enable();
    return 0;
}
