// Whole exchanges that succeed: the command frame as the device receives it
// on the wire, the reply data that reaches the status file, the port each
// port number drives, and the order of the run's last steps.
#include <gtest/gtest.h>

#include "case_name.h"
#include "exchange_rig.h"

using namespace rig;
using harness::bytes_of;
using harness::hex;
using harness::status_bytes;

namespace {

struct FrameCase {
    const char* what;
    std::string command_file;
    Bytes frame;  // the whole frame, or its last bytes when `length` is given
    size_t length = 0;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.what; }

class CommandFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrame, ReachesTheDeviceAt9600_8N1)
{
    const FrameCase& c = GetParam();
    Rig r(c.command_file);
    r.device.answer(sim::Answer().reply(sim::reply_frame({})));
    const auto run = r.run();

    EXPECT_EQ(run.status_file, status_bytes("00", ""));
    const Bytes got = r.device.received_bytes();
    if (c.length == 0) {
        EXPECT_EQ(hex(got), hex(c.frame));
    } else {
        ASSERT_EQ(got.size(), c.length);
        EXPECT_EQ(hex(Bytes(got.end() - static_cast<long>(c.frame.size()), got.end())), hex(c.frame));
    }
    for (const auto& w : r.device.received()) {
        EXPECT_EQ(w.baud, 9600u);
        EXPECT_EQ(w.lcr, 0x03) << "8 data bits, no parity, 1 stop bit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CommandFrame,
    ::testing::Values(
        FrameCase{"abc", "abc\n\n", {0x02, 0x61, 0x62, 0x63, 0x03, 0x01, 0x2B}},
        FrameCase{"empty text", "\n\n", {0x02, 0x03, 0x00, 0x05}},
        FrameCase{"ETX inside the text",
                  "A\x03"
                  "B\n\n",
                  {0x02, 0x41, 0x03, 0x42, 0x03, 0x00, 0x8B}},
        FrameCase{"STX and 0x14 inside the text", "\x02\x14\n\n", {0x02, 0x02, 0x14, 0x03, 0x00, 0x1B}},
        FrameCase{"299 bytes of 0xFF", "\n\n" + std::string(299, '\xFF'), {0x03, 0x29, 0xDA}, 303}),
    case_names::by_words);

// The reply data: the body after its six header bytes, up to the first ETX.
struct ReplyCase {
    const char* what;
    Bytes reply;
    std::string status_text;  // as the second line of the status file
};

std::ostream& operator<<(std::ostream& os, const ReplyCase& c) { return os << c.what; }

class ReplyData : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyData, GoesToTheStatusFile)
{
    const ReplyCase& c = GetParam();
    Rig r;
    r.device.answer(sim::Answer().reply(c.reply));
    const auto run = r.run();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(hex(*run.status_file), hex(status_bytes("00", c.status_text)));
}

const Bytes HEADER{'1', '2', '3', '4', '5', '6'};

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyData,
    ::testing::Values(
        ReplyCase{"two data bytes", sim::reply_frame(bytes_of("AB"), HEADER, {0x55, 0xAA}), "AB"},
        ReplyCase{"empty body", {0x02, 0x03, 0x7F, 0x80}, ""},
        ReplyCase{"header only", sim::reply_frame({}), ""},
        ReplyCase{
            "ETX inside the header ends the body", {0x02, 0x31, 0x32, 0x03, 0x41, 0x42, 0x43, 0x44}, ""},
        ReplyCase{"trailer of control bytes", sim::reply_frame(bytes_of("OK"), HEADER, {0x03, 0x02}), "OK"},
        ReplyCase{"STX and 0x14 in the body", sim::reply_frame({0x02, 0x14}, {0x14, 0x02, 0, 0, 0, 0}),
                  "\x02\x14"},
        ReplyCase{"NUL ends the data", sim::reply_frame({'A', 0x00, 'B'}), "A"},
        ReplyCase{"body of 1019 bytes", sim::reply_frame(Bytes(1013, 'x')), std::string(1013, 'x')}),
    case_names::by_words);

// LF in the reply data is written as CR LF, a CR as it is.
TEST(ReplyDataBytes, LineEndInsideTheData)
{
    Rig r;
    r.device.answer(sim::Answer().reply(sim::reply_frame(bytes_of("A\nB\rC"))));
    const auto run = r.run();
    EXPECT_EQ(hex(*run.status_file), hex(bytes_of("00\r\nA\r\nB\rC\r\n")));
}

// A body one byte over what resposta_sts holds is refused with no store past
// the buffer (the sanitizer would end the test).
TEST(ReplyTooLong, BodyOf1020BytesIsAnExchangeAbort)
{
    Rig r;
    r.device.answer(sim::Answer().reply(sim::reply_frame(Bytes(1014, 'x'))));
    const auto run = r.run();
    expect_exchange_abort(r, run);
}

TEST(PortRun, EachPortNumberDrivesItsOwnUartAndBiosIndex)
{
    for (int n = 1; n <= 4; ++n) {
        Rig r("abc\n\n", n);
        r.device.answer(sim::Answer().reply(sim::reply_frame(bytes_of("OK"))));
        const auto run = r.run();
        EXPECT_EQ(run.status_file, status_bytes("00", "OK")) << "COM" << n;
        EXPECT_EQ(r.device.received_bytes().size(), 7u);
        size_t bios_calls = 0;
        for (const Event& e : r.events()) {
            if (e.kind == EventKind::PortRead || e.kind == EventKind::PortWrite) {
                EXPECT_TRUE(e.address >= r.base && e.address < r.base + 8) << "COM" << n << sim::describe(e);
            }
            if (e.kind == EventKind::Bios) {
                ++bios_calls;
                EXPECT_EQ(e.address, n - 1) << "BIOS port index";
                EXPECT_EQ(e.value, 0x00E3) << "function 0, 9600 8N1";
            }
        }
        EXPECT_EQ(bios_calls, 3u);
    }
}

// After a success the status is complete while RTS and DTR are still up;
// both are lowered, RTS first, before the end.  The FIFO control register is
// never written.
TEST(PortRun, StatusIsWrittenBeforeTheLinesAreLowered)
{
    Rig r;
    r.device.answer(sim::Answer().reply(sim::reply_frame(bytes_of("OK"))));
    const auto run = r.run();
    ASSERT_EQ(run.status_file, status_bytes("00", "OK"));
    EXPECT_TRUE(r.pc.interrupts_enabled());

    const size_t close = r.pc.trace().find(EventKind::FileClose);
    ASSERT_NE(close, sim::Trace::npos);
    EXPECT_EQ(r.pc.trace().count(EventKind::FileCreate), 1u) << "one status a run";
    EXPECT_EQ(
        r.lines_from(close),
        sequence({"close", "in MCR {DTR RTS}", "out MCR {DTR}", "in MCR {DTR}", "out MCR {}", "exit 0"}));

    const auto& lines = r.device.line_changes();
    ASSERT_GE(lines.size(), 4u);
    // Up for the exchange: DTR first, then RTS; down: RTS first, then DTR.
    const size_t up = lines.size() - 4;
    EXPECT_TRUE(lines[up].dtr && !lines[up].rts);
    EXPECT_TRUE(lines[up + 1].dtr && lines[up + 1].rts);
    EXPECT_TRUE(lines[up + 2].dtr && !lines[up + 2].rts);
    EXPECT_TRUE(!lines[up + 3].dtr && !lines[up + 3].rts);

    for (const Event& e : r.events())
        EXPECT_FALSE(r.is_write(e, UART_FCR)) << sim::describe(e);
}

}  // namespace

namespace {

// Interrupts are off for the whole of sending and again for the whole of
// receiving, on for the probe, the port start, the status write and the
// port stop; the clock is read only while they are off.
TEST(PortRun, InterruptsOffExactlyForSendingAndReceiving)
{
    Rig r;
    r.device.answer(sim::Answer().reply(sim::reply_frame(bytes_of("OK"))));
    const auto run = r.run();
    ASSERT_EQ(run.status_file, status_bytes("00", "OK"));

    std::vector<EventKind> flag_changes;
    bool enabled = true;
    size_t mcr_raises = 0;
    int64_t mcr_written = 0;
    for (const Event& e : r.events()) {
        switch (e.kind) {
        case EventKind::Cli:
            enabled = false;
            flag_changes.push_back(e.kind);
            break;
        case EventKind::Sti:
            enabled = true;
            flag_changes.push_back(e.kind);
            break;
        case EventKind::Clock:
            EXPECT_FALSE(enabled) << sim::describe(e);
            break;
        case EventKind::FileRemove:
        case EventKind::FileCreate:
        case EventKind::FileWrite:
            EXPECT_TRUE(enabled) << sim::describe(e);
            break;
        default:
            break;
        }
        if (r.is_write(e, UART_MCR)) {
            if (e.value & ~mcr_written & (UART_MCR_DTR | UART_MCR_RTS)) {
                ++mcr_raises;
                EXPECT_FALSE(enabled) << "DTR and RTS are raised with interrupts off";
            }
            mcr_written = e.value;
        }
    }
    EXPECT_EQ(flag_changes,
              (std::vector<EventKind>{EventKind::Cli, EventKind::Sti, EventKind::Cli, EventKind::Sti}));
    EXPECT_EQ(mcr_raises, 2u) << "DTR, then RTS";
    // The probe and the first set-up run before the first CLI.
    EXPECT_LT(r.bios_call(0), r.pc.trace().find(EventKind::Cli));
    // Receiving's STI comes after the last trailer byte is read.
    const size_t last_sti = r.nth(1, [](const Event& e) { return e.kind == EventKind::Sti; });
    EXPECT_LT(r.rx_read_of(0x00, 1, r.bios_call(2)), last_sti);
}

// Each byte of the command frame is written as soon as the holding register
// is empty: on the wire the frame goes out back to back.
TEST(PortRun, CommandFrameGoesOutBackToBack)
{
    Rig r("hello\nworld\n");
    r.device.answer(sim::Answer().reply(sim::reply_frame({})));
    r.run();
    const auto& wire = r.device.received();
    ASSERT_EQ(wire.size(), 14u);
    const uint64_t character = r.device.character_ns();
    EXPECT_EQ(character, 1041667u) << "10 bits at 9600 baud, to the nearest ns";
    for (size_t k = 1; k < wire.size(); ++k) {
        EXPECT_GE(wire[k].end_ns - wire[k - 1].end_ns, character);
        EXPECT_LE(wire[k].end_ns - wire[k - 1].end_ns, character + us(5)) << "byte " << k;
    }
}

}  // namespace

namespace {

// From the STX on, reception touches only the line status and the receive
// buffer: each byte is one receive buffer read between the line status read
// that found it and the one that checks it, with nothing else in between.
TEST(PortRun, ReplyBytesCostNoExtraRegisterAccess)
{
    Rig r;
    const Bytes frame = sim::reply_frame(bytes_of("DATA"));
    r.device.answer(sim::Answer().reply(frame));
    const auto run = r.run();
    ASSERT_EQ(run.status_file, status_bytes("00", "DATA"));

    const size_t stx = r.rx_read_of(0x02, 0, r.bios_call(2));
    const size_t sti = r.nth(1, [](const Event& e) { return e.kind == EventKind::Sti; });
    const auto accesses = r.pc.trace().program_port_accesses(stx, sti);
    Bytes read;
    for (size_t k = 0; k < accesses.size(); ++k) {
        const Event& e = accesses[k];
        ASSERT_TRUE(r.is_read(e, UART_LSR) || r.is_read(e, UART_RX)) << sim::describe(e);
        if (!r.is_read(e, UART_RX))
            continue;
        read.push_back(static_cast<uint8_t>(e.value));
        if (k == 0)
            continue;  // the STX, read in its own phase
        EXPECT_TRUE(r.is_read(accesses[k - 1], UART_LSR) && (accesses[k - 1].value & UART_LSR_DR));
        ASSERT_LT(k + 1, accesses.size());
        EXPECT_TRUE(r.is_read(accesses[k + 1], UART_LSR)) << "byte " << read.size() - 1;
    }
    EXPECT_EQ(harness::hex(read), harness::hex(frame)) << "each byte read once, nothing after the trailer";
}

}  // namespace
