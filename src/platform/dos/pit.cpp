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

// In square-wave mode the counter steps by 2 and runs down twice per
// period, the output high for the first run and low for the second; IRQ 0
// comes as it goes high.  A count alone then tells the place within a run
// (a half tick), and the output which run it is.
static bool square_wave;
static uint8_t count_step_shift;
static uint16_t run_mask;  // input clocks of a run, less one

// With interrupts off: the latch and the reads after it are one access.
static uint16_t read_latched_count()
{
    const uint8_t low = pc::inportb(PIT_CHANNEL0);
    const uint8_t high = pc::inportb(PIT_CHANNEL0);
    return static_cast<uint16_t>(high << 8 | low);
}

static uint16_t read_count()
{
    pc::outportb(PIT_COMMAND, PIT_LATCH_CHANNEL0);
    return read_latched_count();
}

// Input clocks into the current run: the counter counts down from 65536.
static uint16_t into_run(uint16_t count)
{
    return static_cast<uint16_t>(static_cast<uint16_t>(0 - count) >> count_step_shift);
}

static uint16_t read_into_tick()
{
    if (!square_wave)
        return into_run(read_count());
    uint8_t status;
    uint16_t count;
    // A count of 0 lies within an input clock of the end of a run, on either
    // side of it, where the output may or may not have changed yet; the
    // count is read again then (it has moved on by the next reading).
    do {
        pc::outportb(PIT_COMMAND, PIT_READ_BACK_STATUS_AND_COUNT_CHANNEL0);
        status = pc::inportb(PIT_CHANNEL0);
        count = read_latched_count();
    } while (count == 0);
    const uint16_t second_run = (status & PIT_STATUS_OUTPUT) ? 0 : static_cast<uint16_t>(run_mask + 1);
    return static_cast<uint16_t>(into_run(count) | second_run);
}

void pit_start()
{
    const uint32_t flags = save_flags_and_disable();
    pc::outportb(PIT_COMMAND, PIT_READ_BACK_STATUS_CHANNEL0);
    const uint8_t mode = pc::inportb(PIT_CHANNEL0) & PIT_STATUS_MODE_MASK;
    restore_flags(flags);
    square_wave = mode == PIT_STATUS_MODE3 || mode == PIT_STATUS_MODE3_ALIAS;
    count_step_shift = square_wave ? 1 : 0;
    run_mask = square_wave ? 0x7FFF : 0xFFFF;
}

PitMark pit_mark() { return PitMark{read_into_tick()}; }

static uint32_t move_mark(PitMark* mark, uint16_t now)
{
    // The 16-bit difference is right across the end of a tick.
    const uint16_t counted = static_cast<uint16_t>(now - mark->into_tick);
    mark->into_tick = now;
    return counted;
}

uint32_t pit_clocks_since(PitMark* mark)
{
    // Within a run of the mark: the count alone says how far it has moved.
    const uint16_t moved = static_cast<uint16_t>((into_run(read_count()) - mark->into_tick) & run_mask);
    return move_mark(mark, static_cast<uint16_t>(mark->into_tick + moved));
}

uint32_t pit_clocks_since_any(PitMark* mark) { return move_mark(mark, read_into_tick()); }

}  // namespace dos
