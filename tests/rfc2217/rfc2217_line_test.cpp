// The RFC 2217 line over a socketpair: what the server side sees on the
// wire, and what the UART gets back from what a server sends.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/monotonic_time.h"
#include "platform/hosted/rfc2217_line.h"
#include "platform/telnet/com_port_option.h"
#include "platform/telnet/telnet.h"

namespace {

// One wait for more to arrive: long enough for a loopback write to land.
constexpr uint64_t WAIT_NS = 1000000;

using namespace telnet;
using Bytes = std::vector<uint8_t>;

const uint8_t CPO = OPTION_COM_PORT;
// The smallest greeting that lets a line open: the DO answers the WILL for the same option that
// ends REQUESTS.
const Bytes AGREE = {IAC, DO, CPO};
// What the line sends as it opens: its option requests, then the masks and
// no flow control once the server has agreed.
const Bytes REQUESTS = {IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, CPO};
// Three subnegotiations. Command 10 sets the line state mask to 0x1E, which is overrun 0x02,
// parity 0x04, framing 0x08 and break 0x10. Command 11 sets the modem state mask to 0x33, CTS and
// DSR with their change bits. Command 5 with value 1 turns flow control off.
const Bytes AFTER_AGREEMENT = {IAC,  SB,  CPO, 10,  0x1E, IAC, SE, IAC, SB,  CPO, 11,
                               0x33, IAC, SE,  IAC, SB,   CPO, 5,  1,   IAC, SE};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        for (uint8_t v : p)
            all.push_back(v);
    return all;
}

// Wraps a COM port command as IAC SB CPO ... IAC SE. The payload goes in as given, with no
// doubling, so a payload holding 0xFF must be spelled out by hand, as the speed_with_ff case does.
Bytes sb(std::initializer_list<uint8_t> payload)
{
    Bytes b = {IAC, SB, CPO};
    for (uint8_t v : payload)
        b.push_back(v);
    b.push_back(IAC);
    b.push_back(SE);
    return b;
}

// The test plays the server on `peer`, in the same thread as the line. Whatever the line is to
// read must therefore be written before the call that reads it. The other end of the pair is
// handed to the line's channel, and the tests close only `peer`.
class Rfc2217LineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that closes the peer itself sets it to -1, so that a descriptor number is not
        // closed twice, by then perhaps in use for something else.
        if (peer >= 0)
            ::close(peer);
    }

    // Opens a line whose server has already sent `greeting`.
    std::unique_ptr<hosted::Rfc2217Line> open(const Bytes& greeting, int timeout_ms = 500)
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[1];
        // The greeting has to be in the socket before open_until runs, because that call waits for
        // the server's answer and no other thread is there to send one.
        server_sends(greeting);
        // The limit is a point on the monotonic clock, not a duration: 500 ms becomes now +
        // 500000000 ns. The ull factor makes the product 64-bit, since as an int it would overflow
        // from 2148 ms on.
        return hosted::Rfc2217Line::open_until(linux_os::socket_channel(fds[0]), linux_os::monotonic_ns() + timeout_ms * 1000000ull);
    }

    // Takes the opening bytes off the wire as well as checking them, so that a later read_peer()
    // sees just what the test itself caused.
    void open_agreed()
    {
        line = open(AGREE);
        ASSERT_TRUE(line);
        ASSERT_EQ(read_peer(), cat({REQUESTS, AFTER_AGREEMENT}));
    }

    Bytes read_peer()
    {
        Bytes got;
        pollfd p{peer, POLLIN, 0};
        // The output counts as complete after 20 ms of silence. An empty result thus means that
        // nothing came within 20 ms, and a call on a quiet line costs that long.
        while (::poll(&p, 1, 20) == 1) {
            uint8_t buf[512];
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    void server_sends(const Bytes& b)
    {
        if (!b.empty()) {
            ASSERT_EQ(::write(peer, b.data(), b.size()), ssize_t(b.size()));
        }
    }

    // Every character the line has, after one wait for more to arrive.
    std::vector<uart::RxChar> received()
    {
        // One wait, then receive() until it has nothing more, with the receiver always reported as
        // having room. Tests also call this just to make the line read and act on commands, and
        // drop the result.
        line->wait_for_input(WAIT_NS);
        std::vector<uart::RxChar> got;
        uart::RxChar c;
        while (line->receive(0, true, c))
            got.push_back(c);
        return got;
    }

    Bytes data_of(const std::vector<uart::RxChar>& chars)
    {
        Bytes b;
        for (const auto& c : chars)
            b.push_back(c.data);
        return b;
    }

    std::unique_ptr<hosted::Rfc2217Line> line;
    int peer = -1;
};

TEST_F(Rfc2217LineTest, OpensOnceTheServerAgreesAndSetsTheMasks) { open_agreed(); }

// `close_after` ends the server's sending right after the greeting; `opens` says whether a line is
// expected at all.
struct OpenCase {
    const char* name;
    Bytes greeting;
    bool close_after;
    bool opens;
};

// GoogleTest finds this overload by argument type and prints the case's name on a failure instead
// of the object's raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217OpenTable : public Rfc2217LineTest, public ::testing::WithParamInterface<OpenCase> {};

// Sets up the pair itself rather than through open(), because the shutdown has to fall between the
// greeting and the opening.
TEST_P(Rfc2217OpenTable, OpensOnlyWithTheComPortOption)
{
    const OpenCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    server_sends(c.greeting);
    // Shutting down just the writing side gives the line an end of input after the greeting, while
    // its own requests can still be written and `peer` stays valid for TearDown.
    if (c.close_after)
        ::shutdown(peer, SHUT_WR);
    // Taken before the deadline is worked out, so a wait of the full 300 ms cannot measure as
    // less, even though the division to milliseconds drops the fraction.
    const uint64_t started = linux_os::monotonic_ns();
    const int timeout_ms = 300;
    line = hosted::Rfc2217Line::open_until(linux_os::socket_channel(fds[0]), linux_os::monotonic_ns() + timeout_ms * 1000000ull);
    const uint64_t took_ms = (linux_os::monotonic_ns() - started) / 1000000;
    EXPECT_EQ(line != nullptr, c.opens);
    // A clear answer does not wait out the limit; silence waits it out and no more.
    if (c.opens || c.close_after || !c.greeting.empty())
        EXPECT_LT(took_ms, 200u);
    else
        EXPECT_GE(took_ms, uint64_t(timeout_ms));
}

// The name becomes part of the test's name, so it must be unique and free of spaces. says_nothing
// is the one case that has to last the full limit. The broken case fails on IAC 0x41 inside the
// subnegotiation, where only a doubled IAC or SE may follow.
INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217OpenTable,
    ::testing::Values(OpenCase{"agrees", AGREE, false, true},
                      OpenCase{"agrees_among_requests_and_data",
                               {IAC, WILL, 3, IAC, WILL, 1, 0x41, IAC, DO, 0, IAC, DO, CPO},
                               false,
                               true},
                      OpenCase{"refuses", {IAC, DONT, CPO}, false, false},
                      OpenCase{"says_nothing", {}, false, false},
                      OpenCase{"closes", {IAC, WILL, 3}, true, false},
                      OpenCase{
                          "sends_a_broken_subnegotiation", {IAC, SB, CPO, 107, IAC, 0x41}, false, false}),
    [](const ::testing::TestParamInfo<OpenCase>& test) { return std::string(test.param.name); });

TEST_F(Rfc2217LineTest, DataBeforeTheAgreementIsKept)
{
    // Data stands on both sides of the DO, and the doubled IAC between them is one 0xFF character.
    // What is read while the options are being settled must be queued for the receiver, not
    // dropped.
    line = open({0x41, IAC, IAC, IAC, DO, CPO, 0x42});
    ASSERT_TRUE(line);
    EXPECT_EQ(data_of(received()), (Bytes{0x41, 0xFF, 0x42}));
}

TEST_F(Rfc2217LineTest, RefusesOtherOptionsOnceAndAnswersASignatureRequest)
{
    // ECHO is offered twice but refused once, since answering a repeat could keep two ends
    // replying to each other for ever. The DO for the COM port comes last, so the refusals are on
    // the wire before the masks.
    line = open({IAC, WILL, OPTION_ECHO, IAC, DO, 24, IAC, WILL, OPTION_ECHO, IAC, DO, CPO});
    ASSERT_TRUE(line);
    EXPECT_EQ(read_peer(), cat({REQUESTS, {IAC, DONT, OPTION_ECHO, IAC, WONT, 24}, AFTER_AGREEMENT}));
    // An empty signature from the server is a request, answered by command 0 with the line's own
    // name. One with text is the server telling its name.
    server_sends(sb({100}));
    server_sends(sb({100, 's', 'r', 'v'}));  // the server's own: no answer
    // Called for its effect: the line reads the two signatures and answers during this call.
    received();
    EXPECT_EQ(read_peer(), cat({sb({0, 'q', 'v', '7', '1', '5', 'd', 'o', 's'})}));
}

struct SettingCase {
    const char* name;
    uint32_t baud;
    uint8_t lcr;
    Bytes wire;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217SettingTable : public Rfc2217LineTest, public ::testing::WithParamInterface<SettingCase> {};

// With nothing sent before, configure() has to state everything: speed, data bits, parity, stop
// bits and break state, in that order.
TEST_P(Rfc2217SettingTable, TheFirstSettingGoesOutWhole)
{
    open_agreed();
    line->configure(GetParam().baud, GetParam().lcr);
    EXPECT_EQ(read_peer(), GetParam().wire);
}

// The speed is four bytes, high byte first: 9600 is 00 00 25 80. Data bits are the low two
// register bits plus 5, so 0x02 gives 7. Parity is 1 none, 2 odd, 3 even, 4 mark, 5 space. The
// stop bit flag gives 2, or 3 (one and a half) with five data bits. Control 5 is break on and 6
// break off.
INSTANTIATE_TEST_SUITE_P(
    LineControl, Rfc2217SettingTable,
    ::testing::Values(
        SettingCase{"b9600_8n1", 9600, 0x03,
                    cat({sb({1, 0, 0, 0x25, 0x80}), sb({2, 8}), sb({3, 1}), sb({4, 1}), sb({5, 6})})},
        SettingCase{"b19200_7e2", 19200, 0x02 | UART_LCR_STOP | UART_LCR_PARITY | UART_LCR_EPAR,
                    cat({sb({1, 0, 0, 0x4B, 0x00}), sb({2, 7}), sb({3, 3}), sb({4, 2}), sb({5, 6})})},
        SettingCase{"odd", 9600, 0x03 | UART_LCR_PARITY,
                    cat({sb({1, 0, 0, 0x25, 0x80}), sb({2, 8}), sb({3, 2}), sb({4, 1}), sb({5, 6})})},
        SettingCase{"mark", 9600, 0x03 | UART_LCR_PARITY | UART_LCR_SPAR,
                    cat({sb({1, 0, 0, 0x25, 0x80}), sb({2, 8}), sb({3, 4}), sb({4, 1}), sb({5, 6})})},
        SettingCase{"space", 9600, 0x03 | UART_LCR_PARITY | UART_LCR_SPAR | UART_LCR_EPAR,
                    cat({sb({1, 0, 0, 0x25, 0x80}), sb({2, 8}), sb({3, 5}), sb({4, 1}), sb({5, 6})})},
        SettingCase{"five_bits_one_and_a_half_stop", 9600, 0x00 | UART_LCR_STOP,
                    cat({sb({1, 0, 0, 0x25, 0x80}), sb({2, 5}), sb({3, 1}), sb({4, 3}), sb({5, 6})})},
        // 115200 / 451: the speed's low byte is 0xFF and goes out doubled.
        SettingCase{"speed_with_ff", 255, 0x03 | UART_LCR_SBC,
                    cat({{IAC, SB, CPO, 1, 0, 0, 0, IAC, IAC, IAC, SE},
                         sb({2, 8}),
                         sb({3, 1}),
                         sb({4, 1}),
                         sb({5, 5})})}),
    [](const ::testing::TestParamInfo<SettingCase>& test) { return std::string(test.param.name); });

TEST_F(Rfc2217LineTest, LaterSettingsSendOnlyWhatChanged)
{
    open_agreed();
    // The first setting and the first modem outputs go out here and are read away below, which
    // leaves a known state to compare the later calls with.
    line->configure(9600, 0x03);
    line->set_modem_outputs(0);
    read_peer();
    line->configure(19200, 0x03);
    line->configure(19200, 0x03 | UART_LCR_SBC);
    line->configure(19200, 0x03);
    // Two things change in one call, so two commands follow, speed before parity; data bits, stop
    // bits and break are not repeated.
    line->configure(9600, 0x03 | UART_LCR_PARITY);
    // DTR on and off are control values 8 and 9, RTS on and off 11 and 12. Each call below moves
    // one of them or neither.
    line->set_modem_outputs(UART_MCR_DTR);
    line->set_modem_outputs(UART_MCR_DTR | UART_MCR_RTS);
    line->set_modem_outputs(UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);  // nothing on the wire
    line->set_modem_outputs(UART_MCR_DTR);
    line->set_modem_outputs(0);
    EXPECT_EQ(read_peer(),
              cat({sb({1, 0, 0, 0x4B, 0x00}), sb({5, 5}), sb({5, 6}), sb({1, 0, 0, 0x25, 0x80}), sb({3, 2}),
                   sb({5, 8}), sb({5, 11}), sb({5, 12}), sb({5, 9})}));
}

TEST_F(Rfc2217LineTest, SendsDataWithEachFfDoubledInOneWrite)
{
    open_agreed();
    line->transmit(0, 0x02);
    line->transmit(0, 0xFF);
    line->transmit(0, 0x03);
    EXPECT_EQ(read_peer(), (Bytes{0x02, 0xFF, 0xFF, 0x03}));
    // The socket was emptied just above, so the count of 2 is the doubled FF alone.
    line->transmit(0, 0xFF);
    uint8_t buf[4];
    EXPECT_EQ(::read(peer, buf, sizeof buf), 2);
}

TEST_F(Rfc2217LineTest, CommandsAnywhereInTheDataAreNeverData)
{
    open_agreed();
    EXPECT_EQ(line->modem_inputs(0), 0);
    // A reply with the server's traffic in its middle, cut across writes
    // inside an escape, a negotiation and a subnegotiation.
    server_sends({0x14, IAC});
    // The first IAC completes the escape begun in the write before, giving the data byte 0xFF. The
    // NOP vanishes, and the modem notification opened here gets its value, 0x31, from the next
    // write.
    server_sends({IAC, 0x02, IAC, NOP, IAC, SB, CPO, 107});
    server_sends({0x31, IAC, SE, 0x41, IAC, DO});
    server_sends({OPTION_BINARY, IAC, SB, CPO, 105, 5, IAC, SE, 0x03, IAC, GA});
    // From the four writes, 14, FF, 02, 41 and 03 are data. The NOP, the DO, the GA and both
    // subnegotiations leave no trace among them.
    EXPECT_EQ(data_of(received()), (Bytes{0x14, 0xFF, 0x02, 0x41, 0x03}));
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "NOTIFY-MODEMSTATE 0x31";
    EXPECT_TRUE(read_peer().empty()) << "DO BINARY was ours already: no answer";
    EXPECT_FALSE(line->gone());
}

TEST_F(Rfc2217LineTest, ModemStateFollowsEveryNotification)
{
    open_agreed();
    // The upper four bits are the line states and the lower four mark changes, so 0x03 alone reads
    // as all lines off. 0xF0 shows RI and DCD too, although the mask sent at opening asks for CTS
    // and DSR only: the line goes by what arrives.
    const std::pair<uint8_t, uint8_t> states[] = {
        {0x10, UART_MSR_CTS},
        {0x31, UART_MSR_CTS | UART_MSR_DSR},
        {0x03, 0},
        {0xF0, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD},
        {0x00, 0}};
    for (const auto& s : states) {
        server_sends(sb({107, s.first}));
        // Makes the line read this notification before the next is sent, so that each state is
        // looked at on its own.
        received();
        EXPECT_EQ(line->modem_inputs(0), s.second) << "modem state " << int(s.first);
    }
}

TEST_F(Rfc2217LineTest, ModemNotificationsWaitBehindTheDataBeforeThem)
{
    // A server that batches: the acknowledge, CTS up, the reply, CTS down and
    // the close in one write.  The driver must see them in that order.
    open_agreed();
    server_sends(cat({{0x14}, sb({107, 0x30}), {0x02, 0x03}, sb({107, 0x00})}));
    ::close(peer);
    peer = -1;
    line->wait_for_input(WAIT_NS);
    uart::RxChar c;
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x14);
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    // This takes the 02. CTS and DSR must hold, since the notification that drops them is queued
    // behind the 03.
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "the 03 is still to come";
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x03);
    // The fall here comes from the 0x00 notification; the close is only looked for afterwards.
    EXPECT_EQ(line->modem_inputs(0), 0);
    line->wait_for_input(WAIT_NS);  // as the bus does once the looks find nothing new
    EXPECT_EQ(line->modem_inputs(0), 0);
    EXPECT_TRUE(line->gone());
}

struct LineStateCase {
    const char* name;
    std::vector<uint8_t> notified;  // NOTIFY-LINESTATE values before the byte
    uint8_t errors;                 // what the next data byte carries
};

void PrintTo(const LineStateCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217LineStateTable : public Rfc2217LineTest, public ::testing::WithParamInterface<LineStateCase> {};

// The bytes 0x41 and 0x43 frame the one under test: the error must reach neither the byte received
// before the notice nor the one after the marked byte.
TEST_P(Rfc2217LineStateTable, MarksTheNextDataByteOnly)
{
    open_agreed();
    server_sends({0x41});
    for (uint8_t v : GetParam().notified)
        server_sends(sb({106, v}));
    server_sends({0x42, 0x43});
    const auto got = received();
    ASSERT_EQ(data_of(got), (Bytes{0x41, 0x42, 0x43}));
    EXPECT_EQ(got[0].errors, 0) << "an error never reaches back to a byte before it";
    EXPECT_EQ(got[1].errors, GetParam().errors);
    EXPECT_EQ(got[2].errors, 0);
}

// Error bits keep their UART positions, but a break also counts as a framing error, since it has
// no valid stop bit. 0x61 is data ready and transmitter empty, hence no error. In the last case
// 0x62 adds its overrun bit 0x02 to the parity error 0x04 noticed before it, and its 0x60 is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Errors, Rfc2217LineStateTable,
    ::testing::Values(LineStateCase{"parity", {0x04}, UART_LSR_PE},
                      LineStateCase{"framing", {0x08}, UART_LSR_FE},
                      LineStateCase{"overrun", {0x02}, UART_LSR_OE},
                      LineStateCase{"break_is_framing_too", {0x10}, UART_LSR_BI | UART_LSR_FE},
                      LineStateCase{"status_bits_are_no_errors", {0x61}, 0},
                      LineStateCase{"two_notices_add_up", {0x04, 0x62}, UART_LSR_PE | UART_LSR_OE}),
    [](const ::testing::TestParamInfo<LineStateCase>& test) { return std::string(test.param.name); });

TEST_F(Rfc2217LineTest, ABrokenSubnegotiationEndsTheLineWithItsReason)
{
    // The faults are an IAC followed by 0x41, a payload of 600 bytes that runs past the limit, and
    // an IAC SE where the option byte belongs. The texts must match why_gone() to the letter.
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes{IAC, SB, CPO, 107, 0x30, IAC, 0x41}, "a command inside a subnegotiation"},
        {Bytes(600, 0x30), "a subnegotiation longer than 256 bytes"},
        {Bytes{IAC, SB, IAC, SE}, "a subnegotiation with no option"}};
    for (const auto& c : cases) {
        const Bytes& broken = c.first;
        open_agreed();
        // CTS, DSR and one data byte go ahead of the fault, to show that what came before it still
        // reaches the driver.
        server_sends(sb({107, 0x30}));
        server_sends({0x41});
        // Picks out the 600-byte case, the other two being 7 and 4 bytes long. Its bytes are plain
        // 0x30 and would be ordinary data without this opening.
        if (broken.size() > 100)
            server_sends({IAC, SB, CPO});  // then never IAC SE
        server_sends(broken);
        server_sends({0x42});
        EXPECT_EQ(data_of(received()), (Bytes{0x41})) << "data before the fault is delivered, none after";
        // The order of these looks matters: the first still shows the lines up, and the next one
        // shows them dropped.
        EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "the CTS raised before it is seen";
        EXPECT_EQ(line->modem_inputs(0), 0) << "then a silent line";
        EXPECT_TRUE(line->gone());
        EXPECT_EQ(line->why_gone(),
                  std::string("the RFC 2217 server broke the Telnet protocol: ") + c.second);
        ::close(peer);
        // The next pass stores a new descriptor here, and after the last pass TearDown must find
        // nothing to close.
        peer = -1;
    }
}

TEST_F(Rfc2217LineTest, AServerGoneLeavesASilentLine)
{
    open_agreed();
    server_sends(cat({sb({107, 0x30}), {0x41}}));
    line->wait_for_input(WAIT_NS);
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    ::close(peer);
    peer = -1;
    // The close is queued like a modem change: it may not show while the 41 is still waiting for
    // the receiver.
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "the 41 came before the close";
    EXPECT_FALSE(line->gone());
    EXPECT_EQ(data_of(received()), (Bytes{0x41}));
    line->wait_for_input(WAIT_NS);  // as the bus does once the looks find nothing new
    EXPECT_EQ(line->modem_inputs(0), 0) << "then CTS and DSR drop";
    EXPECT_TRUE(line->gone());
    EXPECT_EQ(line->why_gone(), "the line closed");
    line->transmit(0, 0x55);  // neither fails nor raises SIGPIPE
    line->set_modem_outputs(0);
}

TEST_F(Rfc2217LineTest, ALookAtAFloodOfCommandsReadsABoundedPart)
{
    // A server that sends NOPs without pause never leaves a read short; a
    // look at the line must still come back, or the driver's time limits
    // never run.  The flood is what the socket holds, many reads' worth.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    peer = fds[1];
    // Kept only to ask the kernel how much the line has left unread; the descriptor itself belongs
    // to the line's channel.
    const int line_fd = fds[0];
    server_sends(AGREE);
    line = hosted::Rfc2217Line::open_until(linux_os::socket_channel(line_fd), linux_os::monotonic_ns() + 500000000ull);
    ASSERT_TRUE(line);
    read_peer();
    // IAC NOP pairs carry no data, so however many the line reads, receive() has no character to
    // return for them.
    std::vector<uint8_t> pairs(4096);
    for (size_t i = 0; i < pairs.size(); i += 2) {
        pairs[i] = IAC;
        pairs[i + 1] = NOP;
    }
    size_t flood = 0;
    // Fills the socket until the kernel takes no more. The send must not block, because the reader
    // is this same thread and would never get to empty the socket.
    while (::send(peer, pairs.data(), pairs.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
        flood += pairs.size();
    // The flood must exceed 32 * 4096 = 131072 bytes, or a single bounded look could take all of
    // it and the check for unread bytes below would fail.
    ASSERT_GT(flood, 32u * pairs.size()) << "the socket holds too little to show the bound";

    uart::RxChar c;
    // A single look, which must come back without a character and without having emptied the
    // socket.
    EXPECT_FALSE(line->receive(0, true, c));
    int unread = 0;
    ASSERT_EQ(::ioctl(line_fd, FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0) << "one look read the whole flood of " << flood << " bytes";

    // Look after look, the flood is taken and is no fault.
    for (int looks = 0; looks < 1000 && unread > 0; ++looks) {
        // The limit of 1000 looks makes a line that stops reading fail the test rather than hang
        // it.
        line->wait_for_input(WAIT_NS);
        line->receive(0, true, c);
        ::ioctl(line_fd, FIONREAD, &unread);
    }
    EXPECT_EQ(unread, 0);
    EXPECT_FALSE(line->gone());
}

}  // namespace
