// TICKS file: writes the BIOS tick count at 0040:006C, in decimal and a
// CR LF, to the file; the time-of-day test runs it before and after a run.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    uint32_t count = dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT);
    uint8_t text[12];
    int at = sizeof text;
    text[--at] = '\n';
    text[--at] = '\r';
    do {
        text[--at] = static_cast<uint8_t>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    const int handle = pc::file_create(argv[1]);
    if (handle < 0)
        return 2;
    pc::file_write(handle, text + at, static_cast<int>(sizeof text) - at);
    pc::file_close(handle);
    return 0;
}
