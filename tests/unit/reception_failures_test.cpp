// Every way reception fails ends in the exchange abort: interrupts enabled,
// RTS and then DTR lowered, then "03" written, exit status 0.
#include <functional>

#include <gtest/gtest.h>

#include "case_name.h"
#include "exchange_rig.h"

using namespace rig;
using harness::bytes_of;
using harness::status_bytes;

namespace {

// Reply bytes far enough apart that the driver's 1 ms pauses never overrun.
sim::Answer spaced(Bytes reply) { return sim::Answer().reply(std::move(reply)).gap(ms(5)); }

struct FailureCase {
    const char* what;
    sim::Answer answer;
    std::string command_file = "abc\n\n";
    bool one_tick_per_reading = false;  // for the waits that run out
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.what; }

class ReceptionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReceptionFailure, EndsInTheExchangeAbort)
{
    const FailureCase& c = GetParam();
    Rig r(c.command_file);
    if (c.one_tick_per_reading)
        r.pc.set_clock_ticks_per_reading(1);
    r.device.answer(c.answer);
    const auto run = r.run();
    expect_exchange_abort(r, run);
    EXPECT_TRUE(r.device.answered()) << "the whole command frame went out first";
}

const Bytes OK_FRAME = sim::reply_frame(bytes_of("OK"));

INSTANTIATE_TEST_SUITE_P(
    Reasons, ReceptionFailure,
    ::testing::Values(
        FailureCase{"ack is ASCII ACK", sim::Answer().ack(0x06).reply(OK_FRAME)},
        FailureCase{"no ack", sim::Answer().no_ack().reply_after(ms(3000)), "abc\n\n", true},
        FailureCase{"no CTS", sim::Answer().cts_never(), "abc\n\n", true},
        FailureCase{"no STX", sim::Answer(), "abc\n\n", true},
        FailureCase{"first reply byte not STX", spaced({0x05, 0x31, 0x03, 0x00, 0x00})},
        FailureCase{"parity error on the STX", spaced(OK_FRAME).error_at(0, UART_LSR_PE)},
        FailureCase{"framing error on the STX", spaced(OK_FRAME).error_at(0, UART_LSR_FE)},
        FailureCase{"body never ends", spaced({0x02, 0x31, 0x32}).gap(ms(200)).reply_after(ms(200)),
                    "abc\n\n", true},
        FailureCase{"parity error in the body", spaced(OK_FRAME).error_at(3, UART_LSR_PE)},
        FailureCase{"framing error on the ETX", spaced(OK_FRAME).error_at(9, UART_LSR_FE)},
        FailureCase{"break in the body", spaced(OK_FRAME).break_at(7)},
        FailureCase{"no trailer", spaced({0x02, 0x03}).gap(ms(200)).reply_after(ms(200)), "abc\n\n", true},
        FailureCase{"one trailer byte", spaced({0x02, 0x03, 0x41}).gap(ms(200)).reply_after(ms(200)),
                    "abc\n\n", true},
        FailureCase{"framing error on a trailer byte", spaced(OK_FRAME).error_at(11, UART_LSR_FE)},
        FailureCase{"break on the first trailer byte", spaced(OK_FRAME).break_at(10)}),
    case_names::by_words);

// A wrong first byte ends the exchange at once, not after the 2 s limit.
TEST(AckPhase, WrongFirstByteEndsAtOnce)
{
    Rig r;
    r.device.answer(sim::Answer().ack(0x06).reply(OK_FRAME));
    const auto run = r.run();
    expect_exchange_abort(r, run);
    const size_t wrong = r.rx_read_of(0x06, 0, r.bios_call(2));
    ASSERT_NE(wrong, sim::Trace::npos);
    EXPECT_EQ(r.events()[wrong + 1].kind, EventKind::Sti) << "the abort follows the read";
    EXPECT_LT(r.events()[wrong].time_ns - r.device.frame_end_ns(), ms(10));
}

// When the driver takes longer over a byte than the line does, the next byte
// overruns the receive buffer: a slow machine (50 us a port access) with the
// reply at the full line rate.  The same reply with room between its bytes
// goes through.
TEST(Overrun, ReplyFasterThanTheDriverReadsIt)
{
    for (bool paced_at_line_rate : {true, false}) {
        Rig r;
        r.pc.set_io_ns(us(50));
        r.device.answer(sim::Answer().reply(OK_FRAME).gap(paced_at_line_rate ? 0 : ms(2)));
        const auto run = r.run();
        if (paced_at_line_rate)
            expect_exchange_abort(r, run);
        else
            EXPECT_EQ(run.status_file, status_bytes("00", "OK"));
    }
}

// With port accesses of 25 us the 1 ms pause after data ready for the STX
// leaves too little time to read it before the next byte completes: that
// byte lands on the STX and overruns.  When it is 0x02 itself the STX test
// passes, and the overrun is all that tells of the lost byte, in a line
// status read that finds no data ready.
TEST(Overrun, OfTheByteAfterTheStxIsALostByte)
{
    Rig r;
    r.pc.set_io_ns(us(25));
    r.device.answer(
        sim::Answer().reply({0x02, 0x02, 0x32, 0x33, 0x34, 0x35, 0x36, 0x4F, 0x4B, 0x03, 0x00, 0x00}));
    const auto run = r.run();
    expect_exchange_abort(r, run);
    const size_t stx = r.rx_read_of(0x02, 0, r.bios_call(2));
    ASSERT_NE(stx, sim::Trace::npos);
    EXPECT_NE(r.events()[stx + 1].value & UART_LSR_OE, 0) << "the byte after the STX overran it";
}

// The line status read that follows a byte is tested as well as the one that
// found it: byte k + 1 is made to arrive, with an error, between the driver's
// read of byte k and that line status read.  A first run without the error
// shows when those reads happen; the run is deterministic, so the second run
// is the same up to the moment the new byte lands.
void expect_error_after_byte_is_seen(Bytes frame, size_t k)
{
    const uint64_t slow_io = ms(1);  // the reads of one byte 1 ms apart
    const auto answer = [&](uint64_t gap_before_next, uint8_t errors) {
        return sim::Answer()
            .reply(frame)
            .reply_after(ms(50))
            .gap(ms(10))
            .gap_before(k + 1, gap_before_next)
            .error_at(k + 1, errors);
    };

    Rig dry;
    dry.pc.set_io_ns(slow_io);
    dry.device.answer(answer(ms(10), 0));
    ASSERT_EQ(dry.run().status_file, status_bytes("00", "OK")) << "without the error";
    const size_t rx = dry.rx_read_of(frame[k], 0, dry.rx_read_of(0x02, 0, dry.bios_call(2)) + 1);
    ASSERT_NE(rx, sim::Trace::npos);
    ASSERT_TRUE(dry.is_read(dry.events()[rx + 1], UART_LSR));
    const uint64_t after_read = dry.events()[rx + 1].time_ns;
    const uint64_t lands = after_read - slow_io / 2;  // after the receive buffer read
    const uint64_t gap = lands - dry.device.character_ns() - dry.device.reply_arrival_ns(k);

    for (uint8_t errors : {UART_LSR_PE, UART_LSR_FE}) {
        Rig r;
        r.pc.set_io_ns(slow_io);
        r.device.answer(answer(gap, errors));
        const auto run = r.run();
        expect_exchange_abort(r, run);
        ASSERT_EQ(r.device.reply_arrival_ns(k + 1), lands);
        const size_t same_rx = r.rx_read_of(frame[k], 0, r.rx_read_of(0x02, 0, r.bios_call(2)) + 1);
        ASSERT_NE(same_rx, sim::Trace::npos);
        EXPECT_EQ(r.events()[same_rx + 1].value & UART_LSR_ERRORS, errors) << "seen after the byte";
        EXPECT_EQ(r.events()[same_rx + 2].kind, EventKind::Sti) << "and the abort follows at once";
    }
}

TEST(LineErrorAfterAByte, InTheBody) { expect_error_after_byte_is_seen(OK_FRAME, 7); }

TEST(LineErrorAfterAByte, InTheTrailer)
{
    expect_error_after_byte_is_seen(
        sim::reply_frame(bytes_of("OK"), {'1', '2', '3', '4', '5', '6'}, {0xA5, 0x5A}), 10);
}

// A damaged byte right behind the reply's last byte (a device that turns its
// transmitter off sends a break) is no part of the reply.  With port
// accesses of 25 us it lands between the driver's read of that last byte
// and the line status read after it, and shows there.
struct AfterReplyCase {
    const char* what;
    uint8_t errors;  // 0: a break
};

std::ostream& operator<<(std::ostream& os, const AfterReplyCase& c) { return os << c.what; }

class DamagedByteAfterTheReply : public ::testing::TestWithParam<AfterReplyCase> {};

TEST_P(DamagedByteAfterTheReply, LeavesTheReplyGood)
{
    Bytes frame = OK_FRAME;
    const size_t after = frame.size();
    frame.push_back(0x55);
    sim::Answer answer = spaced(frame).gap(ms(3)).gap_before(after, 0);
    if (GetParam().errors)
        answer.error_at(after, GetParam().errors);
    else
        answer.break_at(after);

    Rig r;
    r.pc.set_io_ns(us(25));
    r.device.answer(answer);
    const auto run = r.run();
    EXPECT_EQ(run.status_file, status_bytes("00", "OK"));
    const size_t last = r.rx_read_of(frame[after - 1], 1, r.rx_read_of(0x02, 0, r.bios_call(2)) + 1);
    ASSERT_NE(last, sim::Trace::npos);
    ASSERT_TRUE(r.is_read(r.events()[last + 1], UART_LSR));
    EXPECT_NE(r.events()[last + 1].value & UART_LSR_ERRORS, 0) << "the error was seen after the last byte";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedByteAfterTheReply,
                         ::testing::Values(AfterReplyCase{"break", 0}, AfterReplyCase{"parity error", UART_LSR_PE},
                                           AfterReplyCase{"framing error", UART_LSR_FE}),
                         case_names::by_words);

// A little slower (30 us an access), the break behind the reply lands on the
// last trailer byte before the driver reads it: that byte is lost, and the
// overrun seen after it ends the exchange.
TEST(Overrun, OfTheLastByteByTheBreakBehindIt)
{
    Bytes frame = OK_FRAME;
    const size_t after = frame.size();
    frame.push_back(0x00);
    Rig r;
    r.pc.set_io_ns(us(30));
    r.device.answer(sim::Answer().reply(frame).gap(ms(3)).gap_before(after, 0).break_at(after));
    const auto run = r.run();
    expect_exchange_abort(r, run);
    const size_t last = r.rx_read_of(0x00, 1, r.rx_read_of(0x02, 0, r.bios_call(2)) + 1);
    ASSERT_NE(last, sim::Trace::npos);
    EXPECT_NE(r.events()[last + 1].value & UART_LSR_OE, 0);
}

// A line error that lands after transmission's last look at the line status
// and before reception's first is pending when reception starts: the abort
// comes before the serial port is set up again.
TEST(PendingLineError, EndsTheExchangeBeforeTheThirdSetUp)
{
    Rig dry;
    dry.device.answer(sim::Answer().reply(OK_FRAME));
    ASSERT_EQ(dry.run().status_file, status_bytes("00", "OK"));
    const size_t second_cli = dry.nth(1, [](const Event& e) { return e.kind == EventKind::Cli; });
    ASSERT_NE(second_cli, sim::Trace::npos);
    size_t last_tx_look = second_cli;
    while (!dry.is_read(dry.events()[last_tx_look], UART_LSR))
        --last_tx_look;
    const uint64_t lands = dry.events()[last_tx_look].time_ns + dry.pc.DEFAULT_IO_NS / 2;

    for (uint8_t errors : {UART_LSR_PE, UART_LSR_FE, static_cast<uint8_t>(UART_LSR_BI | UART_LSR_FE)}) {
        Rig r;
        r.device.answer(sim::Answer().reply(OK_FRAME));
        r.device.send_at(lands - r.device.character_ns(), uart::RxChar{0x55, errors});
        const auto run = r.run();
        expect_exchange_abort(r, run);
        EXPECT_EQ(r.pc.trace().count(EventKind::Bios), 2u);
        EXPECT_EQ(r.pc.trace().count(EventKind::Clock,
                                     r.nth(1, [](const Event& e) { return e.kind == EventKind::Cli; })),
                  0u)
            << "no wait has started";
    }
}

}  // namespace

