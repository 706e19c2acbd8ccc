#include "platform/dos/pit.h"

#include "platform/dos/far_memory.h"
#include "platform/pc.h"

namespace dos {

static const uint16_t PIT_CHANNEL0 = 0x40;
static const uint16_t PIT_COMMAND = 0x43;
static const uint8_t PIT_LATCH_CHANNEL0 = 0x00;
// Read-back: latch the status of channel 0 only, not its count.
static const uint8_t PIT_READ_BACK_STATUS_CHANNEL0 = 0xE2;
// Read-back: latch the status and the count of channel 0 together.
static const uint8_t PIT_READ_BACK_STATUS_AND_COUNT_CHANNEL0 = 0xC2;
static const uint8_t PIT_STATUS_OUTPUT = 0x80;
static const uint8_t PIT_STATUS_MODE_MASK = 0x0E;
static const uint8_t PIT_STATUS_MODE3 = 0x06;        // square wave
static const uint8_t PIT_STATUS_MODE3_ALIAS = 0x0E;  // mode 7 is mode 3
static const uint16_t HALF_TICK = 0x8000;

// In square-wave mode the counter steps by 2 and runs down twice per
// period, the output high for the first run and low for the second; IRQ 0
// comes as it goes high.
static bool square_wave;

// A count of 0 lies within an input clock of the end of a run, on either
// side of it, where the output may or may not have changed yet; the count
// is read again then (it has moved on by the next reading).
static const int ZERO_COUNT_READINGS = 8;

static uint16_t read_into_tick()
{
    uint8_t status = PIT_STATUS_OUTPUT;
    uint16_t count;
    int readings = 0;
    do {
        const uint32_t flags = save_flags_and_disable();
        if (square_wave) {
            pc::outportb(PIT_COMMAND, PIT_READ_BACK_STATUS_AND_COUNT_CHANNEL0);
            status = pc::inportb(PIT_CHANNEL0);
        } else {
            pc::outportb(PIT_COMMAND, PIT_LATCH_CHANNEL0);
        }
        const uint8_t low = pc::inportb(PIT_CHANNEL0);
        const uint8_t high = pc::inportb(PIT_CHANNEL0);
        restore_flags(flags);
        count = static_cast<uint16_t>(high << 8 | low);
    } while (count == 0 && ++readings < ZERO_COUNT_READINGS);
    // The counter counts down from 65536 (read as 0).
    uint16_t into = static_cast<uint16_t>(0 - count);
    if (square_wave) {
        into = static_cast<uint16_t>(into >> 1);
        if (!(status & PIT_STATUS_OUTPUT))
            into = static_cast<uint16_t>(into + HALF_TICK);
    }
    return into;
}

void pit_start()
{
    const uint32_t flags = save_flags_and_disable();
    pc::outportb(PIT_COMMAND, PIT_READ_BACK_STATUS_CHANNEL0);
    const uint8_t mode = pc::inportb(PIT_CHANNEL0) & PIT_STATUS_MODE_MASK;
    restore_flags(flags);
    square_wave = mode == PIT_STATUS_MODE3 || mode == PIT_STATUS_MODE3_ALIAS;
}

PitMark pit_mark() { return PitMark{read_into_tick()}; }

uint32_t pit_clocks_since(PitMark* mark)
{
    const uint16_t now = read_into_tick();
    // The 16-bit difference is right across the end of a tick.
    const uint16_t counted = static_cast<uint16_t>(now - mark->into_tick);
    mark->into_tick = now;
    return counted;
}

}  // namespace dos
