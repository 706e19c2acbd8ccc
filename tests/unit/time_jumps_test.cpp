// The simulated PC's time jumps leave out polls in which nothing changes;
// they must change nothing else.  Each exchange runs twice, jumps off and
// on, and the two runs must agree on the status, on every byte the device
// received and when, on every change of its lines and when, and on the time
// the run ended.  The slow runs are those with waits that run out.
#include <gtest/gtest.h>

#include "case_name.h"
#include "exchange_rig.h"

using namespace rig;
using harness::bytes_of;
using harness::status_bytes;

namespace {

const Bytes OK_FRAME = sim::reply_frame(bytes_of("OK"));

// The plain run keeps its trace, as every other test does, but not under an
// emulator (an ARM board's build): the whole trace of a 30 s wait polled
// without jumps takes gigabytes, minutes to write there, and more than a
// 32-bit machine can address.
#ifdef QV715_TESTS_UNDER_EMULATION
constexpr bool PLAIN_RUN_TRACED = false;
#else
constexpr bool PLAIN_RUN_TRACED = true;
#endif

struct JumpCase {
    const char* what;
    sim::Answer answer;
    std::string command_file = "abc\n\n";
    uint64_t io_ns = sim::SimulatedPc::DEFAULT_IO_NS;
    int stall_after = -1;
    bool fifo_left_on = false;
};

std::ostream& operator<<(std::ostream& os, const JumpCase& c) { return os << c.what; }

struct Outcome {
    harness::RunResult run;
    std::vector<sim::ScriptedDevice::WireByte> wire;
    std::vector<sim::ScriptedDevice::LineChange> lines;
    uint64_t end_ns = 0;
    uint64_t jumped_ns = 0;
};

Outcome run_case(const JumpCase& c, bool jumps)
{
    Rig r(c.command_file);
    r.pc.set_time_jumps(jumps);
    r.pc.set_trace_enabled(!jumps && PLAIN_RUN_TRACED);  // the trace plays no part in the run
    r.pc.set_io_ns(c.io_ns);
    if (c.stall_after >= 0)
        r.uart.stall_transmitter_after(c.stall_after);
    if (c.fifo_left_on)
        r.uart.uart().write(UART_FCR, UART_FCR_ENABLE);
    r.device.answer(c.answer);
    Outcome o;
    o.run = r.run();
    o.wire = r.device.received();
    o.lines = r.device.line_changes();
    o.end_ns = r.pc.time().now_ns();
    o.jumped_ns = r.pc.jumped_ns();
    return o;
}

class TimeJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(TimeJumps, ChangeNothingButTheTrace)
{
    const Outcome plain = run_case(GetParam(), false);
    const Outcome fast = run_case(GetParam(), true);
    ASSERT_TRUE(plain.run.status_file.has_value());
    EXPECT_EQ(fast.run.status_file, plain.run.status_file);
    EXPECT_EQ(fast.run.exit_status, plain.run.exit_status);
    ASSERT_EQ(fast.wire.size(), plain.wire.size());
    for (size_t k = 0; k < plain.wire.size(); ++k) {
        EXPECT_EQ(fast.wire[k].byte, plain.wire[k].byte) << "byte " << k;
        EXPECT_EQ(fast.wire[k].end_ns, plain.wire[k].end_ns) << "byte " << k;
    }
    ASSERT_EQ(fast.lines.size(), plain.lines.size());
    for (size_t k = 0; k < plain.lines.size(); ++k) {
        EXPECT_EQ(fast.lines[k].time_ns, plain.lines[k].time_ns) << "line change " << k;
        EXPECT_EQ(fast.lines[k].dtr, plain.lines[k].dtr);
        EXPECT_EQ(fast.lines[k].rts, plain.lines[k].rts);
    }
    EXPECT_EQ(fast.end_ns, plain.end_ns);
    EXPECT_GT(fast.jumped_ns, 0u) << "every case has a wait to jump over";
    EXPECT_EQ(plain.jumped_ns, 0u);
}

sim::Answer spaced(Bytes reply) { return sim::Answer().reply(std::move(reply)).gap(ms(5)); }

INSTANTIATE_TEST_SUITE_P(
    Exchanges, TimeJumps,
    ::testing::Values(
        JumpCase{"reply at the line rate", sim::Answer().reply(OK_FRAME)},
        JumpCase{"reply with gaps", sim::Answer().reply(OK_FRAME).gap(ms(7)).reply_after(ms(900))},
        JumpCase{"long reply", sim::Answer().reply(sim::reply_frame(Bytes(1013, 'x'))), "12\n12\n"},
        JumpCase{"slow bus overruns", sim::Answer().reply(OK_FRAME), "abc\n\n", us(50)},
        JumpCase{"wrong ack", sim::Answer().ack(0x06).reply(OK_FRAME)},
        JumpCase{"no ack", sim::Answer().no_ack()}, JumpCase{"no CTS, 5 s", sim::Answer().cts_never()},
        JumpCase{"no STX", sim::Answer()},
        JumpCase{"body runs out of time", spaced({0x02, 0x31, 0x32}).gap(ms(400))},
        JumpCase{"no trailer, 30 s", spaced({0x02, 0x03}), "a\n22\nb\n"},
        JumpCase{"break in the body", spaced(OK_FRAME).break_at(7)},
        JumpCase{"parity error on a trailer byte", spaced(OK_FRAME).error_at(11, UART_LSR_PE)},
        JumpCase{"transmitter stalls", sim::Answer(), "abc\n\n", sim::SimulatedPc::DEFAULT_IO_NS, 2},
        JumpCase{"FIFOs left on", spaced(OK_FRAME), "abc\n\n", sim::SimulatedPc::DEFAULT_IO_NS, -1, true},
        JumpCase{"reply too long", sim::Answer().reply(sim::reply_frame(Bytes(1014, 'y')))}),
    case_names::by_words);

// The longest run that still succeeds: the acknowledge, CTS, the STX and
// both trailer bytes each come just inside their limits, on the 30 s limit.
// The runaway limit must let it finish.
TEST(RunawayLimit, LetsTheLongestExchangeFinish)
{
    Rig r("cmd\n12\n");
    r.pc.set_time_jumps(true);
    r.pc.set_trace_enabled(false);
    r.device.answer(sim::Answer()
                        .ack_after(ms(1900))
                        .cts_after(ms(29500))
                        .reply(OK_FRAME)
                        .reply_after(ms(29500))
                        .gap(ms(250))
                        .gap_before(10, ms(29500))
                        .gap_before(11, ms(29500)));
    const auto run = r.run();
    EXPECT_EQ(run.status_file, status_bytes("00", "OK"));
    EXPECT_GT(r.pc.time().now_ns(), 120 * sim::NS_PER_S);
}

// A run can end while the UART still shifts out the checksum's low byte: a
// stray byte that arrives as that byte starts is taken for a wrong
// acknowledge 1 ms later, before the byte's 1.04 ms are up.  The wire record
// holds it all the same.  A transmitter that stalled keeps what it holds.
TEST(EndOfRun, TheWireHoldsEveryByteTheUartWasGiven)
{
    const Bytes sent{0x02, 'a', 'b', 'c', 0x03, 0x01, 0x2B};
    Rig dry;
    dry.device.answer(sim::Answer().no_ack());
    dry.run();
    ASSERT_EQ(dry.device.received_bytes(), sent);
    const uint64_t last_starts = dry.device.received()[5].end_ns;

    Rig r;
    r.device.answer(sim::Answer().no_ack());
    r.device.send_at(last_starts - r.device.character_ns(), uart::RxChar{0x55, 0});
    const auto run = r.run();
    expect_exchange_abort(r, run);
    EXPECT_LT(r.pc.trace().events().back().time_ns, last_starts + r.device.character_ns())
        << "the run ends before the last byte is out";
    EXPECT_EQ(r.device.received_bytes(), sent);

    Rig stalled;
    stalled.pc.set_time_jumps(true);
    stalled.uart.stall_transmitter_after(3);
    stalled.device.answer(sim::Answer().no_ack());
    expect_exchange_abort(stalled, stalled.run());
    EXPECT_EQ(stalled.device.received_bytes(), Bytes(sent.begin(), sent.begin() + 3));
}

}  // namespace
