// The UART model against a scripted line and a clock moved by hand.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "hw/com_ports.h"
#include "hw/uart_regs.h"
#include "link/probe.h"
#include "link/uart_access.h"
#include "platform/pc.h"
#include "platform/uart16550/uart16550.h"

namespace {

constexpr uint64_t US = 1000;
constexpr uint64_t MS = 1000 * US;

// Both bits set means an idle transmitter. THRE alone means the last byte is still shifting out,
// and neither means another byte waits behind it.
constexpr uint8_t THRE_TEMT = UART_LSR_THRE | UART_LSR_TEMT;

// Time stands still until a test assigns `now`, so a test can stop one nanosecond before an event
// and then exactly on it. The model catches up at its next register access.
struct ManualClock : uart::TimeSource {
    uint64_t now = 0;
    uint64_t now_ns() override { return now; }
};

// What the probe runs on: the UART under test at the selected port's
// address, and the clock that its millisecond wait moves.
struct ProbedPort {
    // Both pointers are set only for the length of Uart16550Test::probe(). The pc functions below
    // use them unchecked, so the probe has to be started through that method.
    uart::Uart16550* uart = nullptr;
    ManualClock* clock = nullptr;
};
ProbedPort probed;

// `port` counts from 1, so COM3 is com[2]. An address below the base turns into a huge unsigned
// offset and fails the same check as one past the last register. EXPECT does not stop the call:
// the offset is still returned and used.
unsigned probed_offset(uint16_t address)
{
    const unsigned offset = static_cast<unsigned>(address - com[port - 1]);
    EXPECT_LT(offset, pc::UART_REGISTER_COUNT) << "the probe reached past its UART";
    return offset;
}

}  // namespace

namespace pc {

// These definitions stand outside the unnamed namespace because the probe, compiled elsewhere,
// links to them as its port access.
uint8_t inportb(uint16_t address) { return probed.uart->read(probed_offset(address)); }
void outportb(uint16_t address, uint8_t value) { probed.uart->write(probed_offset(address), value); }
// Waiting only moves the clock. One millisecond is 1,000,000 ns, longer than the 520,833 ns of a
// 10-bit character at divisor 6, so a looped-back byte is due when the wait ends.
void delay(unsigned ms) { probed.clock->now += ms * MS; }

}  // namespace pc

namespace {

// A wire by default: a character is handed over once its arrival time has
// come, room or not.  `buffered` makes it a line that keeps its characters
// until the receiver has room.
struct ScriptedLine : uart::SerialLine {
    struct Setting {
        uint32_t baud;
        uint8_t lcr;
        bool operator==(const Setting& o) const { return baud == o.baud && lcr == o.lcr; }
    };
    struct Sent {
        // The end of the character, when its last bit has left, and not the time of the THR write.
        uint64_t at;
        uint8_t byte;
        bool operator==(const Sent& o) const { return at == o.at && byte == o.byte; }
    };
    struct Arrival {
        uint64_t at;
        uart::RxChar c;
    };

    std::vector<Setting> settings;
    std::vector<uint8_t> outputs;
    std::vector<Sent> sent;
    // Only the front is looked at, so arrivals must be queued in order of time: a late one in
    // front holds back those behind it.
    std::deque<Arrival> incoming;
    bool buffered = false;
    uint8_t inputs = 0;
    std::function<void(uint64_t, uint8_t)> device;  // answers what was sent
    // Latest time the model has passed in; see_time() checks each new one against it.
    uint64_t last_time = 0;

    // `errors` holds LSR bits (PE, FE, BI) that belong to this one character.
    void arrive(uint64_t at, uint8_t data, uint8_t errors = 0) { incoming.push_back({at, {data, errors}}); }

    void configure(uint32_t baud, uint8_t lcr) override { settings.push_back({baud, lcr}); }
    void set_modem_outputs(uint8_t mcr) override { outputs.push_back(mcr); }
    void transmit(uint64_t now_ns, uint8_t byte) override
    {
        see_time(now_ns);
        sent.push_back({now_ns, byte});
        // Called after the byte is recorded and while the model is still inside a register access.
        // The device may queue a reply with arrive(), but that reply is handed over only by a
        // later receive().
        if (device)
            device(now_ns, byte);
    }
    bool receive(uint64_t now_ns, bool has_room, uart::RxChar& out) override
    {
        see_time(now_ns);
        // A character that is not yet due, or that a buffered line holds back, stays queued for
        // the next call. A wire ignores has_room and gives the character up, which leaves it to
        // the model to report the overrun.
        if (incoming.empty() || incoming.front().at > now_ns || (buffered && !has_room))
            return false;
        out = incoming.front().c;
        incoming.pop_front();
        return true;
    }
    uint8_t modem_inputs(uint64_t now_ns) override
    {
        see_time(now_ns);
        return inputs;
    }
    // The model must never ask about the past after having asked about a later time.
    void see_time(uint64_t t)
    {
        // Equal times are allowed, since one register access can lead to several calls at the same
        // moment.
        EXPECT_GE(t, last_time) << "line called with time going backwards";
        last_time = t;
    }
};

class Uart16550Test : public ::testing::Test {
protected:
    ManualClock clock;
    ScriptedLine line;
    // Must stay declared after `line` and `clock`: members are built in order of declaration, and
    // the UART already calls the line from its constructor to report its power-on settings.
    uart::Uart16550 uart{line, clock};

    // Reading is not a mere look. LSR drops its error bits once read, MSR drops its deltas, and
    // RBR takes the character out, so the number and order of these calls matter in every test.
    uint8_t lsr() { return uart.read(UART_LSR); }
    uint8_t msr() { return uart.read(UART_MSR); }
    uint8_t rbr() { return uart.read(UART_RX); }

    // The way firmware sets the line: DLAB on, both latch bytes, DLAB off.
    void set_line(uint16_t divisor, uint8_t lcr)
    {
        uart.write(UART_LCR, UART_LCR_DLAB | lcr);
        uart.write(UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
        uart.write(UART_DLM, static_cast<uint8_t>(divisor >> 8));
        // The line hears the new setting only here, as DLAB goes off, so it is told of the
        // finished divisor and not of a half-written one.
        uart.write(UART_LCR, lcr);
    }

    // Works whether DLAB is on or off, because LCR is saved and put back. With the divisor
    // unchanged, the line is told nothing by this round trip.
    uint16_t read_divisor()
    {
        const uint8_t lcr = uart.read(UART_LCR);
        uart.write(UART_LCR, lcr | UART_LCR_DLAB);
        const uint16_t divisor = static_cast<uint16_t>(uart.read(UART_DLM) << 8 | uart.read(UART_DLL));
        uart.write(UART_LCR, lcr);
        return divisor;
    }

    // The driver's own presence test (divisor 6, loop-back, the test byte
    // 0x00 back within 1 ms, everything put back) on this UART as COM3.
    bool probe()
    {
        // `port` is a global of the driver that probed_offset() also reads. It is not put back
        // here.
        port = 3;
        probed = ProbedPort{&uart, &clock};
        const int present = biosfetchcom();
        probed = ProbedPort{};
        return present == 1;
    }

    // Leaves `byte` as the last one read from RBR.
    void receive_and_read(uint8_t byte)
    {
        line.arrive(clock.now, byte);
        ASSERT_EQ(rbr(), byte);
    }
};

// --- Register file ------------------------------------------------------------

TEST_F(Uart16550Test, DlabSwitchesOffsetsZeroAndOneToTheDivisorLatch)
{
    set_line(0x1234, 0x03);
    // IER shares offset 1 with DLM. If DLAB were still on, this write would change the divisor's
    // high byte from 0x12 to 0xFF.
    uart.write(UART_IER, 0xFF);
    EXPECT_EQ(uart.read(UART_IER), 0x0F) << "IER has four bits";
    EXPECT_EQ(read_divisor(), 0x1234) << "IER write must not reach DLM";

    uart.write(UART_LCR, 0x83);
    uart.write(UART_DLL, 0x56);  // with DLAB on, offset 0 is no THR
    EXPECT_EQ(uart.read(UART_DLL), 0x56);
    EXPECT_EQ(uart.read(UART_DLM), 0x12);
    // A byte that had slipped into the transmitter would have cleared TEMT.
    EXPECT_EQ(lsr() & THRE_TEMT, THRE_TEMT);
    uart.write(UART_LCR, 0x03);
    EXPECT_EQ(uart.read(UART_IER), 0x0F);
    clock.now += 10 * MS;
    lsr();
    EXPECT_TRUE(line.sent.empty());
}

TEST_F(Uart16550Test, RegistersKeepOnlyTheirBitsAndOffsetsWrapAtEight)
{
    uart.write(UART_MCR, 0xFF);
    EXPECT_EQ(uart.read(UART_MCR), 0x1F);
    uart.write(UART_SCR, 0xA5);
    EXPECT_EQ(uart.read(UART_SCR), 0xA5);
    // Offset 15 is taken modulo 8 and gives register 7, the scratch register.
    EXPECT_EQ(uart.read(8 + UART_SCR), 0xA5);
    uart.write(8 + UART_LCR, 0x1B);
    EXPECT_EQ(uart.read(UART_LCR), 0x1B);

    // FCR can only be written and IIR, at the same offset, only read, so the FIFO enable bit shows
    // itself through the top bits of IIR.
    EXPECT_EQ(uart.read(UART_IIR), UART_IIR_NO_INT);
    uart.write(UART_FCR, UART_FCR_ENABLE);
    EXPECT_EQ(uart.read(UART_IIR), UART_IIR_NO_INT | UART_IIR_FIFOS);
    uart.write(UART_FCR, 0);
    EXPECT_EQ(uart.read(UART_IIR), UART_IIR_NO_INT);
}

// The time is bits * divisor / 115200 s, rounded to the nearest nanosecond: 10 * 12 / 115200 s is
// 1041667 ns. The baud rate is cut to a whole number and must not be used for the time: divisor 0
// gives 115200 / 65536, told to the line as 1 baud, yet its 7 bits take 3.98 s and not 7 s.
struct LineCase {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t baud;
    uint64_t character_ns;
};

// GoogleTest finds this by the argument's namespace and uses it to print the parameter. The cast
// to int keeps the LCR byte from being printed as a character.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << "divisor " << c.divisor << ", LCR 0x" << std::hex << int(c.lcr) << std::dec;
}

class CharacterTime : public Uart16550Test, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CharacterTime, FollowsDivisorAndFraming)
{
    const LineCase& c = GetParam();
    set_line(c.divisor, c.lcr);
    EXPECT_EQ(uart.character_ns(), c.character_ns);
    ASSERT_FALSE(line.settings.empty());
    // The case of divisor 12 and LCR 0x03 equals the power-on setting, so set_line() adds no entry
    // and back() is the one made at construction.
    EXPECT_EQ(line.settings.back(), (ScriptedLine::Setting{c.baud, c.lcr}));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CharacterTime,
    ::testing::Values(LineCase{12, 0x03, 9600, 1041667},    // 8N1: 10 bits
                      LineCase{6, 0x03, 19200, 520833},     // the probe's divisor
                      LineCase{6, 0x1F, 19200, 625000},     // 8E2: 12 bits, the longest
                      LineCase{1, 0x04, 115200, 65104},     // 5 bits, 1.5 stop bits: 7.5 bits
                      LineCase{1047, 0x0A, 110, 90885417},  // 7O1: 10 bits
                      LineCase{0, 0x00, 1, 3982222222},     // divisor 0 divides by 65536
                      LineCase{12, 0x43, 9600, 1041667}),   // break does not change the timing
    case_names::by_words);

// --- Probe in loop-back ---------------------------------------------------------

TEST_F(Uart16550Test, LoopBackByteReturnsAfterOneCharacterTimeAndNotBefore)
{
    receive_and_read(0x55);  // RBR then repeats 0x55, not the test byte
    uart.write(UART_LCR, 0x83);
    uart.write(UART_DLL, 6);
    uart.write(UART_DLM, 0);
    uart.write(UART_LCR, 0x03);
    uart.write(UART_MCR, UART_MCR_LOOP);
    const uint64_t written = clock.now = 5 * MS;
    uart.write(UART_TX, 0x00);
    const uint64_t character = uart.character_ns();

    // One nanosecond early the byte is still in the shift register: no data, transmitter busy, and
    // RBR repeats the old character without disturbing the one on its way.
    clock.now = written + character - 1;
    EXPECT_EQ(lsr() & (UART_LSR_DR | UART_LSR_TEMT), 0);
    EXPECT_EQ(rbr(), 0x55);
    clock.now = written + character;
    // The whole register is compared, so a stray error or overrun bit would fail the test too.
    EXPECT_EQ(lsr(), UART_LSR_DR | THRE_TEMT);
    EXPECT_EQ(rbr(), 0x00);
    EXPECT_EQ(lsr() & UART_LSR_DR, 0);
    EXPECT_TRUE(line.sent.empty()) << "loop-back puts nothing on the line";
}

TEST_F(Uart16550Test, ProbeFindsTheUartAndLeavesItAsFound)
{
    // Divisor, framing and MCR all differ from their power-on values, so a probe that put back
    // defaults instead of what it found would fail.
    set_line(48, 0x1A);
    uart.write(UART_MCR, UART_MCR_DTR | UART_MCR_OUT2);
    receive_and_read(0x55);

    EXPECT_TRUE(probe());
    EXPECT_EQ(uart.read(UART_LCR), 0x1A);
    EXPECT_EQ(read_divisor(), 48);
    EXPECT_EQ(uart.read(UART_MCR), UART_MCR_DTR | UART_MCR_OUT2);
    EXPECT_EQ(lsr() & UART_LSR_DR, 0) << "the test byte was taken out";
    EXPECT_TRUE(line.sent.empty());
}

TEST_F(Uart16550Test, ProbeOfAUartFoundWithDlabOnReadsBackTheLatch)
{
    set_line(12, 0x03);
    uart.write(UART_LCR, 0x83);
    // With DLAB on, offset 0 is the latch. A probe that wrote its test byte without clearing DLAB
    // first would overwrite this 0x55.
    uart.write(UART_DLL, 0x55);

    EXPECT_TRUE(probe());
    EXPECT_EQ(uart.read(UART_LCR), 0x83);
    EXPECT_EQ(uart.read(UART_DLL), 0x55);
    EXPECT_EQ(uart.read(UART_DLM), 0x00);
    EXPECT_EQ(lsr(), THRE_TEMT) << "nothing was transmitted or received";
    EXPECT_TRUE(line.sent.empty());
}

TEST_F(Uart16550Test, StaleByteInAnEnabledFifoDoesNotHideTheUart)
{
    // The FIFO matters here. Without it a new character replaces the unread one, but with it the
    // oldest comes out first, so 0x41 would be read in place of the probe's 0x00.
    uart.write(UART_FCR, UART_FCR_ENABLE);
    line.arrive(0, 0x41);
    EXPECT_TRUE(probe()) << "the probe empties the receiver before its test byte";
    EXPECT_EQ(lsr() & UART_LSR_DR, 0) << "nothing stale is left for the exchange";
}

// --- Modem status -----------------------------------------------------------------

struct LoopCase {
    uint8_t mcr;
    uint8_t msr_inputs;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << "MCR 0x" << std::hex << int(c.mcr) << " gives MSR 0x" << int(c.msr_inputs) << std::dec;
}

class LoopBackModemStatus : public Uart16550Test, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopBackModemStatus, OutputsComeBackAsInputsWithDeltasClearedByRead)
{
    line.inputs = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD;  // ignored in loop-back
    uart.write(UART_MCR, UART_MCR_LOOP);
    // Drops any deltas left from switching to loop-back, so that the next read shows only those
    // caused by the outputs under test.
    msr();
    uart.write(UART_MCR, UART_MCR_LOOP | GetParam().mcr);
    const uint8_t inputs = GetParam().msr_inputs;
    // Each delta bit lies four places below its input. For all four outputs the inputs are 0xF0
    // and the rising deltas 0x0B, without TERI; when the outputs fall again, all four are set,
    // 0x0F.
    const uint8_t rising_deltas = (inputs & ~UART_MSR_RI) >> 4;  // RI counts only as it falls
    EXPECT_EQ(msr(), inputs | rising_deltas);
    EXPECT_EQ(msr(), inputs);
    uart.write(UART_MCR, UART_MCR_LOOP);
    EXPECT_EQ(msr(), inputs >> 4);
    EXPECT_EQ(msr(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LoopBackModemStatus,
                         ::testing::Values(LoopCase{UART_MCR_RTS, UART_MSR_CTS},
                                           LoopCase{UART_MCR_DTR, UART_MSR_DSR},
                                           LoopCase{UART_MCR_OUT1, UART_MSR_RI},
                                           LoopCase{UART_MCR_OUT2, UART_MSR_DCD}, LoopCase{0x0F, 0xF0}),
                         case_names::by_words);

TEST_F(Uart16550Test, LineModemInputsSetDeltasUntilMsrIsRead)
{
    EXPECT_EQ(msr(), 0);
    line.inputs = UART_MSR_CTS | UART_MSR_RI;
    // CTS and RI both rise, but only CTS leaves a delta: TERI marks the end of a ring.
    EXPECT_EQ(msr(), UART_MSR_CTS | UART_MSR_RI | UART_MSR_DCTS);
    EXPECT_EQ(msr(), UART_MSR_CTS | UART_MSR_RI);
    // CTS and RI fall while DSR and DCD rise, which sets all four deltas in one read.
    line.inputs = UART_MSR_DSR | UART_MSR_DCD;
    EXPECT_EQ(msr(),
              UART_MSR_DSR | UART_MSR_DCD | UART_MSR_DCTS | UART_MSR_DDSR | UART_MSR_TERI | UART_MSR_DDCD);
    EXPECT_EQ(msr(), UART_MSR_DSR | UART_MSR_DCD);
}

// --- Transmitter ---------------------------------------------------------------------

TEST_F(Uart16550Test, SecondByteWaitsInThrWhileTheFirstShiftsOut)
{
    // Starting away from zero shows that the times are counted from the write and not from the
    // clock's origin.
    const uint64_t t0 = clock.now = 1 * MS;
    const uint64_t c = uart.character_ns();
    uart.write(UART_TX, 'A');
    EXPECT_EQ(lsr() & THRE_TEMT, UART_LSR_THRE) << "A went straight to the shift register";
    uart.write(UART_TX, 'B');
    EXPECT_EQ(lsr() & THRE_TEMT, 0);

    clock.now = t0 + c - 1;
    EXPECT_EQ(lsr() & THRE_TEMT, 0);
    EXPECT_TRUE(line.sent.empty());
    clock.now = t0 + c;
    EXPECT_EQ(lsr() & THRE_TEMT, UART_LSR_THRE);
    EXPECT_EQ(line.sent, (std::vector<ScriptedLine::Sent>{{t0 + c, 'A'}}));

    clock.now = t0 + 5 * c;  // read late: each byte still went out at its own time
    EXPECT_EQ(lsr() & THRE_TEMT, THRE_TEMT);
    EXPECT_EQ(line.sent, (std::vector<ScriptedLine::Sent>{{t0 + c, 'A'}, {t0 + 2 * c, 'B'}}));
}

TEST_F(Uart16550Test, ByteWrittenToAFullThrReplacesTheWaitingOne)
{
    const uint64_t c = uart.character_ns();
    // A goes to the shift register, B waits in THR and C overwrites B, so C goes out in B's place
    // at 2 * c.
    for (uint8_t b : {'A', 'B', 'C'})
        uart.write(UART_TX, b);
    clock.now = 3 * c;
    // The value is not needed. The read makes the model catch up with the clock, without which
    // line.sent would still be empty.
    lsr();
    EXPECT_EQ(line.sent, (std::vector<ScriptedLine::Sent>{{c, 'A'}, {2 * c, 'C'}}));
}

TEST_F(Uart16550Test, FifoTransmitterHoldsSixteenBytesBehindTheShiftRegister)
{
    uart.write(UART_FCR, UART_FCR_ENABLE);
    const uint64_t c = uart.character_ns();
    // Byte 0 goes to the shift register and bytes 1 to 16 fill the FIFO. Byte 17 is dropped,
    // unlike the FIFO-off case, where the newest byte replaces the waiting one.
    for (int i = 0; i < 18; ++i)
        uart.write(UART_TX, static_cast<uint8_t>(i));
    EXPECT_EQ(lsr() & THRE_TEMT, 0);
    // Bytes 0 to 15 have gone out by now, so byte 16 has just left the FIFO empty.
    clock.now = 16 * c;
    EXPECT_EQ(lsr() & THRE_TEMT, UART_LSR_THRE) << "the last byte is in the shift register";
    clock.now = 20 * c;
    EXPECT_EQ(lsr() & THRE_TEMT, THRE_TEMT);
    ASSERT_EQ(line.sent.size(), 17u) << "the 18th byte found the FIFO full";
    for (unsigned i = 0; i < line.sent.size(); ++i)
        EXPECT_EQ(line.sent[i], (ScriptedLine::Sent{(i + 1) * c, static_cast<uint8_t>(i)}));
}

// --- Receiver --------------------------------------------------------------------------

struct OverrunCase {
    const char* name;
    uint8_t fcr;
    int arriving;
    // What can still be read after the overrun. With the FIFO off the newer character wins (0x31
    // over 0x30); with it on the first sixteen stay and the seventeenth, 0x40, is lost.
    std::vector<uint8_t> kept;
};

void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }

class ReceiverOverrun : public Uart16550Test, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(ReceiverOverrun, CharacterWithNoRoomSetsOverrun)
{
    const OverrunCase& c = GetParam();
    uart.write(UART_FCR, c.fcr);
    // Even the seventeenth character is due at 1.6 ms, so all of them have arrived, unread, when
    // LSR is first read at 10 ms.
    for (int i = 0; i < c.arriving; ++i)
        line.arrive(static_cast<uint64_t>(i) * 100 * US, static_cast<uint8_t>(0x30 + i));
    clock.now = 10 * MS;
    EXPECT_EQ(lsr() & (UART_LSR_DR | UART_LSR_OE), UART_LSR_DR | UART_LSR_OE);
    std::vector<uint8_t> read;
    while (lsr() & UART_LSR_DR)
        read.push_back(rbr());
    EXPECT_EQ(read, c.kept);
    EXPECT_EQ(lsr() & UART_LSR_OE, 0) << "cleared by the LSR read that reported it";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReceiverOverrun,
                         ::testing::Values(OverrunCase{"fifo_off", 0, 2, {0x31}},
                                           OverrunCase{"fifo_on",
                                                       UART_FCR_ENABLE,
                                                       17,
                                                       {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                                        0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}}),
                         [](const ::testing::TestParamInfo<OverrunCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and each name must be unique within the suite.
                             return std::string(i.param.name);
                         });

TEST_F(Uart16550Test, BufferedLineWaitsForRoomInsteadOfOverrunning)
{
    line.buffered = true;
    for (uint8_t b : {'x', 'y', 'z'})
        line.arrive(0, b);
    clock.now = 1 * MS;
    std::vector<uint8_t> read;
    for (int i = 0; i < 3; ++i) {
        // All three characters are due at 0, but the receiver has room for one. Each RBR read
        // makes room for the next, and the exact comparison shows that OE stays clear.
        ASSERT_EQ(lsr(), UART_LSR_DR | THRE_TEMT);
        read.push_back(rbr());
    }
    EXPECT_EQ(read, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(rbr(), 'z') << "an empty RBR repeats the last byte";
}

TEST_F(Uart16550Test, ErrorsAreReportedOnceAndBreakComesAsZero)
{
    line.arrive(0, 0x61, UART_LSR_PE);
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_PE | THRE_TEMT);
    EXPECT_EQ(lsr(), UART_LSR_DR | THRE_TEMT) << "reported once, though still unread";
    EXPECT_EQ(rbr(), 0x61);

    // A break holds the line low through the stop bit as well, so it comes as a zero character
    // with a framing error.
    line.arrive(0, 0x00, UART_LSR_BI | UART_LSR_FE);
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_BI | UART_LSR_FE | THRE_TEMT);
    EXPECT_EQ(rbr(), 0x00);
    EXPECT_EQ(lsr(), THRE_TEMT);
}

TEST_F(Uart16550Test, FifoShowsEachCharactersErrorsWhenItReachesTheHead)
{
    uart.write(UART_FCR, UART_FCR_ENABLE);
    line.arrive(0, 'a');
    line.arrive(0, 'b', UART_LSR_FE);
    line.arrive(0, 'c');
    // FIFOE tells of an error somewhere in the FIFO, while FE waits until 'b' is the next to be
    // read. Reading LSR then clears FE, but FIFOE stays until 'b' itself is taken out.
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_FIFOE | THRE_TEMT);
    EXPECT_EQ(rbr(), 'a');
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_FE | UART_LSR_FIFOE | THRE_TEMT);
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_FIFOE | THRE_TEMT);
    EXPECT_EQ(rbr(), 'b');
    EXPECT_EQ(lsr(), UART_LSR_DR | THRE_TEMT) << "no error left in the FIFO";
    EXPECT_EQ(rbr(), 'c');
}

// --- Order of events ---------------------------------------------------------------------

TEST_F(Uart16550Test, ReplyToATransmittedByteIsSeenInTheSameRead)
{
    const uint64_t turnaround = 100 * US;
    // The reply is timed from `at`, the end of the character sent, and not from the register
    // access that made the model catch up.
    line.device = [&](uint64_t at, uint8_t byte) { line.arrive(at + turnaround, byte + 1); };
    const uint64_t c = uart.character_ns();
    uart.write(UART_TX, 'A');
    // This read already sends 'A', stamped c, and so queues 'B' for c + 100 us, one nanosecond
    // from now. The line sees the earlier time first, as see_time() demands.
    clock.now = c + turnaround - 1;
    EXPECT_EQ(lsr() & UART_LSR_DR, 0);
    clock.now = c + turnaround;
    EXPECT_EQ(lsr() & UART_LSR_DR, UART_LSR_DR);
    EXPECT_EQ(rbr(), 'B');
}

TEST_F(Uart16550Test, LoopBackCharactersEnterTheReceiverEachAtItsOwnTime)
{
    uart.write(UART_MCR, UART_MCR_LOOP);
    const uint64_t c = uart.character_ns();
    uart.write(UART_TX, 'X');
    uart.write(UART_TX, 'Y');
    clock.now = c;
    EXPECT_EQ(rbr(), 'X');
    clock.now = 2 * c;
    EXPECT_EQ(lsr(), UART_LSR_DR | THRE_TEMT);
    EXPECT_EQ(rbr(), 'Y');

    // The clock stands at 2 * c, so P comes back at 3 * c and Q at 4 * c. Both are replayed in
    // that order by the one read at 10 * c, which is why Q is kept and OE is set.
    uart.write(UART_TX, 'P');
    uart.write(UART_TX, 'Q');
    clock.now = 10 * c;  // read late: Q arrived over the unread P
    EXPECT_EQ(lsr(), UART_LSR_DR | UART_LSR_OE | THRE_TEMT);
    EXPECT_EQ(rbr(), 'Q');
}

TEST_F(Uart16550Test, LoopBackDisconnectsTheReceiverFromTheLine)
{
    uart.write(UART_MCR, UART_MCR_LOOP);
    line.arrive(0, 'w');  // a wire: lost
    clock.now = 1 * MS;
    EXPECT_EQ(lsr() & UART_LSR_DR, 0);
    uart.write(UART_MCR, 0);
    // Had the model merely stopped asking the line during loop-back, 'w' would turn up now. It has
    // to go on asking, but with has_room false: a wire then gives its character up, and a buffered
    // line keeps it.
    EXPECT_EQ(lsr() & UART_LSR_DR, 0);

    line.buffered = true;
    uart.write(UART_MCR, UART_MCR_LOOP);
    line.arrive(clock.now, 'k');  // a buffered line keeps it
    clock.now += 1 * MS;
    EXPECT_EQ(lsr() & UART_LSR_DR, 0);
    uart.write(UART_MCR, 0);
    EXPECT_EQ(rbr(), 'k');
}

// --- What the line is told --------------------------------------------------------------

TEST_F(Uart16550Test, LineHearsOnlySettingsInEffectWithDlabClear)
{
    EXPECT_EQ(line.settings, (std::vector<ScriptedLine::Setting>{{9600, 0x03}})) << "power-on";
    line.settings.clear();

    set_line(48, 0x1A);
    // The same setting again adds no entry: the line is told of changes and not of writes.
    set_line(48, 0x1A);
    EXPECT_EQ(line.settings, (std::vector<ScriptedLine::Setting>{{2400, 0x1A}}));

    line.settings.clear();
    uart.write(UART_LCR, 0x9A);
    uart.write(UART_DLL, 1);
    uart.write(UART_DLL, 48);  // back to the same divisor before DLAB goes off
    uart.write(UART_LCR, 0x1A);
    EXPECT_TRUE(line.settings.empty());

    // A break is a setting the line must hear of, so 0x1A with the break bit is passed on as 0x5A.
    // The DLAB bit, by contrast, is not passed on.
    uart.write(UART_LCR, 0x1A | UART_LCR_SBC);
    uart.write(UART_LCR, 0x1A);
    EXPECT_EQ(line.settings, (std::vector<ScriptedLine::Setting>{{2400, 0x5A}, {2400, 0x1A}}));
}

TEST_F(Uart16550Test, ModemOutputsReachTheLineOnlyOutsideLoopBack)
{
    EXPECT_EQ(line.outputs, (std::vector<uint8_t>{0})) << "power-on";
    line.outputs.clear();

    uart.write(UART_MCR, UART_MCR_DTR);
    uart.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    // Dropping OUT2 adds no entry, since only DTR and RTS are passed on. Entering loop-back then
    // shows the line both outputs off, the RTS change inside it goes unheard, and leaving it
    // reports the DTR still set.
    uart.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
    uart.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_LOOP);
    uart.write(UART_MCR, UART_MCR_DTR | UART_MCR_LOOP);
    uart.write(UART_MCR, UART_MCR_DTR);
    const uint8_t both = UART_MCR_DTR | UART_MCR_RTS;
    EXPECT_EQ(line.outputs, (std::vector<uint8_t>{UART_MCR_DTR, both, 0, UART_MCR_DTR}));
}

// --- When the model next changes by itself ------------------------------------------

TEST_F(Uart16550Test, NextChangeIsTheEndOfEachCharacterInTheTransmitter)
{
    EXPECT_EQ(uart.next_change_ns(), uart::Uart16550::NO_CHANGE) << "idle transmitter";
    // This character comes in during the test and sets DR, so the LSR checks below mask out all
    // but the transmitter bits.
    line.arrive(clock.now + 300 * US, 'r');
    line.inputs = UART_MSR_CTS;
    EXPECT_EQ(uart.next_change_ns(), uart::Uart16550::NO_CHANGE)
        << "what the line brings is the line's to tell";

    uart.write(UART_FCR, UART_FCR_ENABLE);
    const uint64_t c = uart.character_ns();
    const uint64_t t0 = clock.now = 2 * MS;
    uart.write(UART_TX, 'A');
    uart.write(UART_TX, 'B');
    EXPECT_EQ(uart.next_change_ns(), t0 + c);
    clock.now = t0 + c - 1;
    EXPECT_EQ(lsr() & UART_LSR_THRE, 0);
    EXPECT_EQ(uart.next_change_ns(), t0 + c) << "no access moves it before it comes";
    // The model is read half a character late on purpose: B's time runs from t0 + c, when A ended,
    // and not from this access, so it still ends at t0 + 2 * c.
    clock.now = t0 + c + c / 2;
    EXPECT_EQ(lsr() & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE);
    EXPECT_EQ(uart.next_change_ns(), t0 + 2 * c) << "B follows A straight from the FIFO";
    clock.now = t0 + 2 * c;
    EXPECT_EQ(lsr() & THRE_TEMT, THRE_TEMT);
    EXPECT_EQ(uart.next_change_ns(), uart::Uart16550::NO_CHANGE);
    EXPECT_EQ(line.sent, (std::vector<ScriptedLine::Sent>{{t0 + c, 'A'}, {t0 + 2 * c, 'B'}}));
}

TEST_F(Uart16550Test, NextChangeInLoopBackIsTheByteComingBack)
{
    uart.write(UART_MCR, UART_MCR_LOOP);
    const uint64_t t0 = clock.now = 1 * MS;
    uart.write(UART_TX, 0x5A);
    EXPECT_EQ(uart.next_change_ns(), t0 + uart.character_ns());
    // Jumps straight to the time the model gave, as a caller would that skips idle time; the byte
    // must be there at that very nanosecond.
    clock.now = uart.next_change_ns();
    EXPECT_EQ(lsr(), UART_LSR_DR | THRE_TEMT);
    EXPECT_EQ(uart.next_change_ns(), uart::Uart16550::NO_CHANGE);
}

}  // namespace
