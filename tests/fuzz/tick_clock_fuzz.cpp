// The DOS tick clock's arithmetic run on the model PC (pc_clock_model.h) by a
// fuzzed program: waits of any length with interrupts on, readings, BIOS
// calls, and stretches with interrupts off, in which the program reads the
// clock less than a tick apart, as the driver does.  The timer is at a
// fuzzed phase against the start and the BIOS count anywhere in the day.
// After every reading the clock lies within a tick of the time that passed
// and of the IRQs raised, never ahead; at the end the corrected time of day
// lies within a tick of the IRQs raised, never ahead, once a held IRQ is
// through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "pc_clock_model.h"

namespace {

using pc_clock_model::CLOCKS_PER_TICK;

void check_clock(const pc_clock_model::ModelPc& pc)
{
    const std::string fault = pc.clock_fault();
    FUZZ_CHECK(fault.empty(), "%s at %llu", fault.c_str(), static_cast<unsigned long long>(pc.now));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    FuzzedDataProvider in(input, size);
    const uint32_t first_irq = in.ConsumeIntegralInRange<uint32_t>(1, CLOCKS_PER_TICK);
    const uint32_t bios = in.ConsumeBool()
        ? pc_timer::TICKS_PER_DAY - in.ConsumeIntegralInRange<uint32_t>(1, 40)
        : in.ConsumeIntegralInRange<uint32_t>(0, pc_timer::TICKS_PER_DAY - 1);
    pc_clock_model::ModelPc pc(first_irq, bios);
    for (int step = 0; step < 400 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            if (pc.interrupts_on) {
                pc.advance(in.ConsumeIntegralInRange<uint32_t>(0, 6 * CLOCKS_PER_TICK));
            } else {
                pc.advance(in.ConsumeIntegralInRange<uint32_t>(0, CLOCKS_PER_TICK - 1));
                pc.reading();
                check_clock(pc);
            }
            break;
        case 1:
            pc.reading();
            check_clock(pc);
            break;
        case 2:
            if (pc.interrupts_on)
                pc.disable();
            else
                pc.enable();
            check_clock(pc);
            break;
        default:
            pc.bios_call();
            break;
        }
    }
    // The correction, with interrupts on or off; the program's end lets a
    // held IRQ through.
    if (!pc.interrupts_on && in.ConsumeBool())
        pc.enable();
    pc.advance(in.ConsumeIntegralInRange<uint32_t>(0, (pc.interrupts_on ? 3 : 1) * CLOCKS_PER_TICK - 1));
    pc.restore_time_of_day();
    check_clock(pc);
    pc.enable_without_reading();
    const std::string fault = pc.time_of_day_fault();
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
    return 0;
}
