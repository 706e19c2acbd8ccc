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
    uint8_t text[32];
    int at = put_decimal(text, 0, dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT));
    at = put_decimal(text, at, dos::far_read8(dos::BIOS_DATA_SEGMENT, dos::BIOS_MIDNIGHT_FLAG));
    text[at - 1] = '\r';
    text[at++] = '\n';
    const int handle = pc::file_create(argv[1]);
    if (handle < 0)
        return 2;
    pc::file_write(handle, text, at);
    pc::file_close(handle);
    return 0;
}
