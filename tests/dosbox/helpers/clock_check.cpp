// CLOCKCHK file: measures the platform's clock() and delay() against the
// BIOS tick count and writes, on one line:
//   1. clock() over a gap of 40 BIOS ticks with interrupts on, in which the
//      clock is not read (the timer's counter cycles many times unseen);
//   2. clock() over 2000 x delay(1) with interrupts off, read after each;
//   3. the BIOS ticks over delay(1000) with interrupts on.
#include "platform/dos/far_memory.h"
#include "platform/pc.h"
#include "decimal.h"

static uint32_t bios_ticks() { return dos::far_read32(dos::BIOS_DATA_SEGMENT, dos::BIOS_TICK_COUNT); }

static void wait_bios_ticks(uint32_t n)
{
    const uint32_t start = bios_ticks();
    while (bios_ticks() - start < n) {
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    wait_bios_ticks(1);
    const int32_t gap_start = pc::clock();
    wait_bios_ticks(40);
    const int32_t gap = pc::clock() - gap_start;

    pc::disable();
    const int32_t cli_start = pc::clock();
    for (int k = 0; k < 2000; ++k) {
        pc::delay(1);
        pc::clock();
    }
    const int32_t cli = pc::clock() - cli_start;
    pc::enable();

    wait_bios_ticks(1);
    const uint32_t delay_start = bios_ticks();
    pc::delay(1000);
    const uint32_t delayed = bios_ticks() - delay_start;

    const uint32_t values[] = {static_cast<uint32_t>(gap), static_cast<uint32_t>(cli), delayed};
    return write_decimal_line(argv[1], values, 3);
}
