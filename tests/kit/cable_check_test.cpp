// The cable check on the simulated PC, through the same register access as
// a run, with a loop-back plug at the far end of the wire: one that carries
// every pair, one without each pair, a device in its place, no UART at all.
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "hw/control_bytes.h"
#include "hw/uart_regs.h"
#include "kit/cable_check.h"
#include "link/uart_access.h"
#include "platform/sim/simulated_pc.h"
#include "platform/sim/uart_port.h"

namespace {

const uint64_t CHARACTER_NS = 1041667;  // ten bits at 9600 baud

// The plug: each byte back a character time after it went out, RTS to CTS,
// DTR to DSR and DCD; `held` inputs are driven whatever the outputs do.
struct Plug : uart::SerialLine {
    bool tx_rx = true, rts_cts = true, dtr_dsr = true, dtr_dcd = true;
    uint8_t held = 0;
    uint8_t flip = 0;  // bits changed on every byte that comes back
    uint8_t mcr = 0;
    std::vector<uint8_t> sent;
    std::deque<std::pair<uint64_t, uint8_t>> coming;

    void configure(uint32_t, uint8_t) override {}
    void set_modem_outputs(uint8_t value) override { mcr = value; }
    void transmit(uint64_t now_ns, uint8_t byte) override
    {
        sent.push_back(byte);
        if (tx_rx)
            coming.emplace_back(now_ns + CHARACTER_NS, static_cast<uint8_t>(byte ^ flip));
    }
    bool receive(uint64_t now_ns, bool, uart::RxChar& out) override
    {
        if (coming.empty() || coming.front().first > now_ns)
            return false;
        out.data = coming.front().second;
        out.errors = 0;
        coming.pop_front();
        return true;
    }
    uint8_t modem_inputs(uint64_t) override
    {
        const bool rts = mcr & UART_MCR_RTS, dtr = mcr & UART_MCR_DTR;
        return static_cast<uint8_t>(held | (rts && rts_cts ? UART_MSR_CTS : 0) |
                                    (dtr && dtr_dsr ? UART_MSR_DSR : 0) | (dtr && dtr_dcd ? UART_MSR_DCD : 0));
    }
};

struct Checked {
    kit::CableResult result;
    std::vector<uint8_t> sent;
    uint8_t last_mcr;
};

// The check at COM2, as `qv715 cable --port 2` runs it.
Checked run_check(Plug* plug, bool (*stop_requested)() = nullptr)
{
    sim::SimulatedPc pc;
    pc.set_trace_enabled(false);
    pc.set_io_ns(5000);
    if (plug != nullptr)
        sim::attach_uart(pc, 2, *plug);
    sim::install(&pc);
    pc.start_program();
    port = 2;
    Checked c{kit::check_cable(stop_requested), plug ? plug->sent : std::vector<uint8_t>{}, plug ? plug->mcr : uint8_t{0}};
    sim::install(nullptr);
    return c;
}

using kit::PairOutcome;

struct PlugCase {
    const char* name;
    void (*wire)(Plug&);
    PairOutcome rts_cts, dtr_dsr, dtr_dcd;
    int back, matched;
    uint8_t at_rest;
};

const PlugCase PLUG_CASES[] = {
    {"every pair", [](Plug&) {}, PairOutcome::follows, PairOutcome::follows, PairOutcome::follows, 16, 16, 0},
    {"no TX/RX", [](Plug& p) { p.tx_rx = false; }, PairOutcome::follows, PairOutcome::follows,
     PairOutcome::follows, 0, 0, 0},
    {"no RTS/CTS", [](Plug& p) { p.rts_cts = false; }, PairOutcome::no_change, PairOutcome::follows,
     PairOutcome::follows, 16, 16, 0},
    {"no DTR/DSR", [](Plug& p) { p.dtr_dsr = false; }, PairOutcome::follows, PairOutcome::no_change,
     PairOutcome::follows, 16, 16, 0},
    {"no DTR/DCD", [](Plug& p) { p.dtr_dcd = false; }, PairOutcome::follows, PairOutcome::follows,
     PairOutcome::no_change, 16, 16, 0},
    {"a bit lost on the way back", [](Plug& p) { p.flip = 0x10; }, PairOutcome::follows, PairOutcome::follows,
     PairOutcome::follows, 16, 0, 0},
    {"a device holding DSR and CTS, no plug",
     [](Plug& p) {
         p.tx_rx = p.rts_cts = p.dtr_dsr = p.dtr_dcd = false;
         p.held = UART_MSR_DSR | UART_MSR_CTS;
     },
     PairOutcome::held_high, PairOutcome::held_high, PairOutcome::no_change, 0, 0, UART_MSR_DSR | UART_MSR_CTS},
};

TEST(CableCheck, EachWiringIsToldPairByPair)
{
    for (const PlugCase& c : PLUG_CASES) {
        SCOPED_TRACE(c.name);
        Plug plug;
        c.wire(plug);
        const Checked checked = run_check(&plug);
        const kit::CableResult& r = checked.result;
        ASSERT_TRUE(r.uart_found);
        EXPECT_EQ(r.pairs[0].outcome, c.rts_cts);
        EXPECT_EQ(r.pairs[1].outcome, c.dtr_dsr);
        EXPECT_EQ(r.pairs[2].outcome, c.dtr_dcd);
        EXPECT_EQ(r.bytes_sent, 16);
        EXPECT_EQ(r.bytes_back, c.back);
        EXPECT_EQ(r.bytes_matched, c.matched);
        EXPECT_EQ(r.inputs_at_rest, c.at_rest);
        // What went out is the test bytes and nothing else, none of them an
        // STX; the outputs are left low, as a run leaves them.
        EXPECT_EQ(checked.sent, std::vector<uint8_t>(kit::CABLE_TEST_DATA, kit::CABLE_TEST_DATA + 16));
        for (uint8_t byte : checked.sent)
            EXPECT_NE(byte, STX);
        EXPECT_EQ(checked.last_mcr & (UART_MCR_DTR | UART_MCR_RTS), 0);
    }
}

TEST(CableCheck, AnInputThatRisesButNeverFallsIsToldApart)
{
    struct Stuck : Plug {
        bool risen = false;
        uint8_t modem_inputs(uint64_t now) override
        {
            risen = risen || (mcr & UART_MCR_RTS);
            return static_cast<uint8_t>((Plug::modem_inputs(now) & ~UART_MSR_CTS) | (risen ? UART_MSR_CTS : 0));
        }
    } plug;
    EXPECT_EQ(run_check(&plug).result.pairs[0].outcome, PairOutcome::rose_only);
}

int stop_asked = 0;
bool stop_after_the_first_pair() { return ++stop_asked > 1; }

TEST(CableCheck, AStopEndsItBetweenStepsWithTheOutputsLow)
{
    Plug plug;
    const Checked checked = run_check(&plug, stop_after_the_first_pair);
    EXPECT_TRUE(checked.result.stopped);
    EXPECT_EQ(checked.result.pairs[0].outcome, PairOutcome::follows);
    EXPECT_EQ(checked.result.bytes_sent, 0);
    EXPECT_TRUE(checked.sent.empty());
    EXPECT_EQ(checked.last_mcr & (UART_MCR_DTR | UART_MCR_RTS), 0);
}

TEST(CableCheck, NoUartAtThePortIsNoResult)
{
    const Checked checked = run_check(nullptr);
    EXPECT_FALSE(checked.result.uart_found);
}

}  // namespace
