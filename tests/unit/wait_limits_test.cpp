// Where each wait runs out, counted in clock readings: the clock is set to
// read one tick later at every reading, so a wait that runs out reads
// start, start + 1, ... up to the first tick difference that fails its time
// check.  And a wait whose condition holds at its first look reads the
// clock only for its start.
#include <functional>

#include <gtest/gtest.h>

#include "case_name.h"
#include "exchange_rig.h"
#include "hw/control_bytes.h"

using namespace rig;
using harness::bytes_of;
using harness::status_bytes;

namespace {

// At one tick a reading the device's bytes must be far apart.
sim::Answer slow(Bytes reply)
{
    return sim::Answer().reply(std::move(reply)).reply_after(ms(300)).gap(ms(300));
}

struct WaitCase {
    const char* what;
    std::string command_file;
    sim::Answer answer;
    int stall_after = -1;  // transmitter stalls after this many bytes
    // The event after which the wait that runs out takes its start.
    std::function<size_t(const Rig&)> wait_begins;
    int64_t first_failing_difference;
};

std::ostream& operator<<(std::ostream& os, const WaitCase& c) { return os << c.what; }

class WaitLimit : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitLimit, RunsOutAtItsFirstFailingTickDifference)
{
    const WaitCase& c = GetParam();
    Rig r(c.command_file);
    r.pc.set_clock_ticks_per_reading(1);
    r.device.answer(c.answer);
    if (c.stall_after >= 0)
        r.uart.stall_transmitter_after(c.stall_after);
    const auto run = r.run();
    expect_exchange_abort(r, run);
    const size_t begins = c.wait_begins(r);
    ASSERT_NE(begins, sim::Trace::npos);
    EXPECT_TRUE(one_tick_apart_up_to(readings_until_abort(r, begins), c.first_failing_difference));
    if (c.stall_after >= 0) {
        EXPECT_EQ(r.thr_write(static_cast<size_t>(c.stall_after), r.bios_call(1)), sim::Trace::npos)
            << "no byte is written after the stall";
        EXPECT_EQ(r.device.received_bytes().size(), static_cast<size_t>(c.stall_after));
    }
}

const std::string SHORT = "abc\n\n";   // timeout 5 s
const std::string LONG = "abc\n12\n";  // timeout 30 s

size_t after_ack_read(const Rig& r) { return r.rx_read_of(ACKNOWLEDGE, 0, r.bios_call(2)); }
size_t after_cts_seen(const Rig& r)
{
    return r.nth(
        0, [&](const Event& e) { return r.is_read(e, UART_MSR) && (e.value & UART_MSR_CTS); },
        r.bios_call(2));
}
size_t after_stx_read(const Rig& r) { return r.rx_read_of(0x02, 0, r.bios_call(2)); }
size_t after_etx_read(const Rig& r) { return r.rx_read_of(0x03, 0, r.bios_call(2)); }
size_t after_first_trailer_byte(const Rig& r) { return r.rx_read_of(0xA5, 0, r.bios_call(2)); }
size_t after_second_set_up(const Rig& r) { return r.bios_call(1); }
size_t after_third_byte(const Rig& r) { return r.thr_write(2, r.bios_call(1)); }
size_t after_last_byte(const Rig& r) { return r.thr_write(6, r.bios_call(1)); }

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitLimit,
    ::testing::Values(
        WaitCase{"transmit before STX", SHORT, sim::Answer(), 0, after_second_set_up, 182},
        WaitCase{"transmit before the fourth byte", SHORT, sim::Answer(), 3, after_third_byte, 182},
        WaitCase{"closing transmit wait", SHORT, sim::Answer(), 7, after_last_byte, 182},
        WaitCase{"ack", SHORT, sim::Answer().no_ack().cts_never(), -1,
                 [](const Rig& r) { return r.bios_call(2); }, 37},
        WaitCase{"CTS at 5 s", SHORT, sim::Answer().cts_never(), -1, after_ack_read, 91},
        WaitCase{"CTS at 30 s", LONG, sim::Answer().cts_never(), -1, after_ack_read, 546},
        WaitCase{"STX at 5 s", SHORT, sim::Answer(), -1, after_cts_seen, 91},
        WaitCase{"STX at 30 s", LONG, sim::Answer(), -1, after_cts_seen, 546},
        WaitCase{"body", SHORT, slow({0x02, 0x31}), -1, after_stx_read, 55},
        WaitCase{"first trailer byte at 5 s", SHORT, slow({0x02, 0x03}), -1, after_etx_read, 91},
        WaitCase{"first trailer byte at 30 s", LONG, slow({0x02, 0x03}), -1, after_etx_read, 546},
        WaitCase{"second trailer byte at 5 s", SHORT, slow({0x02, 0x03, 0xA5}), -1, after_first_trailer_byte,
                 91},
        WaitCase{"second trailer byte at 30 s", LONG, slow({0x02, 0x03, 0xA5}), -1, after_first_trailer_byte,
                 546}),
    case_names::by_words);

// The second line picks the limit of the CTS wait: 30 s for "12", "24" and
// "22", 5 s for anything else.
TEST(TimeoutChoice, ShowsWhereTheCtsWaitRunsOut)
{
    struct Choice {
        const char* second_line;
        int64_t first_failing;
    };
    for (Choice c : {Choice{"12", 546}, Choice{"24", 546}, Choice{"22", 546}, Choice{"120", 91},
                     Choice{"1", 91}, Choice{"", 91}}) {
        Rig r(std::string("abc\n") + c.second_line + "\n");
        r.pc.set_clock_ticks_per_reading(1);
        r.device.answer(sim::Answer().cts_never());
        const auto run = r.run();
        expect_exchange_abort(r, run);
        EXPECT_TRUE(one_tick_apart_up_to(readings_until_abort(r, after_ack_read(r)), c.first_failing))
            << "second line \"" << c.second_line << "\"";
    }
}

// The ack and CTS phases and the transmit wait look at the status first: when
// it already holds, the start is the wait's only clock reading.  (The STX,
// body and trailer waits read the clock first in every pass.)
TEST(FirstLook, ConditionAlreadyHoldingCostsOnlyTheStartReading)
{
    Rig r;
    r.pc.set_clock_ticks_per_reading(1);  // 55 ms a reading: the UART is always ready by the next look
    r.device.answer(slow(sim::reply_frame(bytes_of("OK"))));
    const auto run = r.run();
    ASSERT_EQ(run.status_file, status_bytes("00", "OK"));

    // Transmission: for each byte of the frame (02 "abc" 03, then the sum
    // 0x012B high byte first) the clock, the line status with the holding
    // register empty, the byte; then the closing wait's clock and line status
    // (a reading later the acknowledge has come in).
    const size_t transmission = r.bios_call(1) + 1;
    EXPECT_EQ(r.lines_from(transmission, r.pc.trace().find(EventKind::Sti, transmission) + 1),
              sequence({"clock", "in LSR {THRE}",    "out THR 02",  //
                        "clock", "in LSR {THRE}",    "out THR 61",  //
                        "clock", "in LSR {THRE}",    "out THR 62",  //
                        "clock", "in LSR {THRE}",    "out THR 63",  //
                        "clock", "in LSR {THRE}",    "out THR 03",  //
                        "clock", "in LSR {THRE}",    "out THR 01",  //
                        "clock", "in LSR {THRE}",    "out THR 2B",  //
                        "clock", "in LSR {DR THRE}", "sti"}));

    // Reception: after the third set-up, the ack phase's start, the status
    // with data ready, the pause, the ack; the CTS phase's start, CTS set; the
    // STX phase's start and, as in each of its passes, the clock first.
    EXPECT_EQ(r.lines_from(r.bios_call(2) + 1, sim::Trace::npos, 8),
              sequence({"clock", "in LSR {DR THRE}", "delay 1", "in RBR 14", "clock", "in MSR {CTS}", "clock",
                        "clock"}));
}

}  // namespace
