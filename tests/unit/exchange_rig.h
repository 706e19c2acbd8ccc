// A simulated PC with a 16550 at one COM port, wired to a scripted device,
// and the trace queries that the exchange tests share.
#ifndef QV715_TESTS_EXCHANGE_RIG_H
#define QV715_TESTS_EXCHANGE_RIG_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_harness.h"
#include "hw/uart_regs.h"
#include "platform/sim/scripted_device.h"
#include "platform/sim/uart_port.h"
#include "trace_lines.h"

namespace rig {

using harness::Bytes;
using sim::Event;
using sim::EventKind;
using sim::ms;
using sim::us;

constexpr uint16_t COM_BASE[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct Rig {
    explicit Rig(const std::string& command_file = "abc\n\n", int com_number = 1)
        : com(com_number), base(COM_BASE[com_number - 1]), uart(sim::attach_uart(pc, com_number, device))
    {
        pc.directory().put("qv715.cmd", command_file);
    }

    harness::RunResult run() { return harness::run_driver(pc, {std::to_string(com)}); }

    const std::vector<Event>& events() const { return pc.trace().events(); }
    uint16_t reg(unsigned offset) const { return static_cast<uint16_t>(base + offset); }

    bool is_read(const Event& e, unsigned offset) const
    {
        return e.kind == EventKind::PortRead && !e.from_bios && e.address == reg(offset);
    }
    bool is_write(const Event& e, unsigned offset) const
    {
        return e.kind == EventKind::PortWrite && !e.from_bios && e.address == reg(offset);
    }

    // The program's events from index `from` on as lines (trace_lines.h).
    std::string lines_from(size_t from, size_t to = sim::Trace::npos, size_t limit = SIZE_MAX) const
    {
        return trace_lines(events(), base, from, to, limit);
    }
    // Index of the last event of `kind`; npos when none.
    size_t last(EventKind kind) const
    {
        for (size_t k = events().size(); k-- > 0;)
            if (events()[k].kind == kind)
                return k;
        return sim::Trace::npos;
    }

    // Index of the n-th (0-based) event matching `match`, from `from` on; npos when none.
    template <typename Match>
    size_t nth(size_t n, Match match, size_t from = 0) const
    {
        for (size_t k = from; k < events().size(); ++k)
            if (match(events()[k]) && n-- == 0)
                return k;
        return sim::Trace::npos;
    }
    // The receive buffer read that returned `value`, the n-th such.
    size_t rx_read_of(uint8_t value, size_t n = 0, size_t from = 0) const
    {
        return nth(
            n, [&](const Event& e) { return is_read(e, UART_RX) && e.value == value; }, from);
    }
    size_t bios_call(size_t n) const
    {
        return nth(n, [](const Event& e) { return e.kind == EventKind::Bios; });
    }
    size_t thr_write(size_t n, size_t from = 0) const
    {
        return nth(
            n, [&](const Event& e) { return is_write(e, UART_TX); }, from);
    }

    sim::SimulatedPc pc;
    int com;
    uint16_t base;
    sim::ScriptedDevice device{pc.time()};
    sim::UartPort& uart;
};

// The exchange abort, read off the trace: interrupts enabled, RTS lowered,
// then DTR lowered, then the status "03" written, then exit 0.
inline void expect_exchange_abort(const Rig& r, const harness::RunResult& run)
{
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.status_file, harness::status_bytes("03", " "));
    EXPECT_TRUE(r.pc.interrupts_enabled());
    const size_t sti = r.last(EventKind::Sti);
    ASSERT_NE(sti, sim::Trace::npos);
    EXPECT_EQ(r.lines_from(sti),
              sequence({"sti", "in MCR {DTR RTS}", "out MCR {DTR}", "in MCR {DTR}", "out MCR {}",
                        "remove qv715.sts", "create qv715.sts", "write", "close", "exit 0"}));
    EXPECT_EQ(r.pc.trace().count(EventKind::FileCreate), 1u) << "one status a run";
    // The lines as the device saw them: RTS dropped before DTR.
    const auto& lines = r.device.line_changes();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.back().dtr == false && lines.back().rts == false);
    EXPECT_TRUE(lines[lines.size() - 2].dtr && !lines[lines.size() - 2].rts);
}

// The tick values read from the clock from event `from` (exclusive) to the
// exchange abort's STI: the readings of the wait that ran out.
inline std::vector<int64_t> readings_until_abort(const Rig& r, size_t from)
{
    const size_t sti = r.pc.trace().find(EventKind::Sti, from);
    return r.pc.trace().clock_readings(from + 1, sti);
}

// The readings of a wait that ran out, one tick apart from its start: true
// when they are start, start + 1, ..., start + last.
inline ::testing::AssertionResult one_tick_apart_up_to(const std::vector<int64_t>& readings, int64_t last)
{
    if (readings.size() != static_cast<size_t>(last + 1))
        return ::testing::AssertionFailure() << readings.size() << " readings, expected " << last + 1;
    for (size_t k = 1; k < readings.size(); ++k)
        if (readings[k] != readings[0] + static_cast<int64_t>(k))
            return ::testing::AssertionFailure()
                << "reading " << k << " is " << readings[k] - readings[0] << " ticks after the start";
    return ::testing::AssertionSuccess();
}

}  // namespace rig

#endif
