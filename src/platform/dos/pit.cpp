#include "platform/dos/pit.h"

#include "platform/dos/far_memory.h"
#include "platform/pc.h"

namespace dos {

static const uint16_t PIT_CHANNEL0 = 0x40;
static const uint16_t PIT_COMMAND = 0x43;
static const uint8_t PIT_LATCH_CHANNEL0 = 0x00;
// Read-back: latch the status of channel 0 only, not its count.
static const uint8_t PIT_READ_BACK_STATUS_CHANNEL0 = 0xE2;
static const uint8_t PIT_STATUS_MODE_MASK = 0x0E;
static const uint8_t PIT_STATUS_MODE3 = 0x06;        // square wave
static const uint8_t PIT_STATUS_MODE3_ALIAS = 0x0E;  // mode 7 is mode 3

// In square-wave mode the counter steps by 2 and runs down twice per
// period, so a counter difference is twice the input clocks.
static uint8_t count_step_shift;

static uint16_t read_counter()
{
    const uint32_t flags = save_flags_and_disable();
    pc::outportb(PIT_COMMAND, PIT_LATCH_CHANNEL0);
    const uint8_t low = pc::inportb(PIT_CHANNEL0);
    const uint8_t high = pc::inportb(PIT_CHANNEL0);
    restore_flags(flags);
    return static_cast<uint16_t>(high << 8 | low);
}

void pit_start()
{
    const uint32_t flags = save_flags_and_disable();
    pc::outportb(PIT_COMMAND, PIT_READ_BACK_STATUS_CHANNEL0);
    const uint8_t mode = pc::inportb(PIT_CHANNEL0) & PIT_STATUS_MODE_MASK;
    restore_flags(flags);
    count_step_shift = (mode == PIT_STATUS_MODE3 || mode == PIT_STATUS_MODE3_ALIAS) ? 1 : 0;
}

PitMark pit_mark() { return PitMark{read_counter()}; }

uint32_t pit_clocks_since(PitMark* mark)
{
    const uint16_t now = read_counter();
    // The counter counts down; the 16-bit difference is right across a reload.
    const uint16_t counted = static_cast<uint16_t>(mark->count - now);
    mark->count = now;
    return static_cast<uint32_t>(counted) >> count_step_shift;
}

}  // namespace dos
