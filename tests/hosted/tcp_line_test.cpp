// The TCP line over a socketpair: what the device side sees on the wire, and
// what the UART gets back from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/monotonic_time.h"
#include "platform/hosted/tcp_line.h"

namespace {

// One wait of the hosted bus on a line whose modem inputs change unannounced.
constexpr uint64_t SLICE_NS = 1000000;

class TcpLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line = hosted::TcpLine::start(linux_os::socket_channel(fds[0]));
        peer = fds[1];
        ASSERT_TRUE(line);
        EXPECT_EQ(read_peer(), bytes({0xFF, 0x00})) << "the lines' state, all off, at connect";
    }
    void TearDown() override
    {
        if (peer >= 0)
            ::close(peer);
    }

    static std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

    // Everything the line has sent so far.
    std::vector<uint8_t> read_peer()
    {
        std::vector<uint8_t> got;
        pollfd p{peer, POLLIN, 0};
        while (::poll(&p, 1, 20) == 1) {
            uint8_t buf[256];
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    void peer_sends(std::initializer_list<uint8_t> b)
    {
        std::vector<uint8_t> v(b);
        ASSERT_EQ(::write(peer, v.data(), v.size()), ssize_t(v.size()));
    }

    std::vector<uint8_t> drain_line()
    {
        std::vector<uint8_t> got;
        uart::RxChar c;
        while (line->receive(0, true, c))
            got.push_back(c.data);
        return got;
    }

    std::unique_ptr<hosted::TcpLine> line;
    int peer = -1;
};

TEST_F(TcpLineTest, SendsDataEscapedAndEachFfPairInOneWrite)
{
    line->transmit(0, 0x02);
    line->transmit(0, 0xFF);
    line->transmit(0, 0x03);
    EXPECT_EQ(read_peer(), bytes({0x02, 0xFF, 0xFF, 0x03}));

    // A single read right after the write sees the whole pair.
    line->transmit(0, 0xFF);
    uint8_t buf[4];
    EXPECT_EQ(::read(peer, buf, sizeof buf), 2);
}

TEST_F(TcpLineTest, SendsModemControlOnlyOnChange)
{
    line->set_modem_outputs(UART_MCR_DTR);
    line->set_modem_outputs(UART_MCR_DTR | UART_MCR_RTS);
    line->set_modem_outputs(UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);  // no change on the wire
    line->configure(9600, 0x03);                                           // speed does not travel
    line->configure(9600, 0x03 | UART_LCR_SBC);
    line->configure(9600, 0x03);
    line->set_modem_outputs(UART_MCR_DTR);
    line->set_modem_outputs(0);
    EXPECT_EQ(read_peer(), bytes({0xFF, 0x02, 0xFF, 0x03, 0xFF, 0x07, 0xFF, 0x03, 0xFF, 0x02, 0xFF, 0x00}));
}

TEST_F(TcpLineTest, ModemLinesChangeBehindTheDataBeforeThem)
{
    EXPECT_EQ(line->modem_inputs(0), 0);
    peer_sends({0x14, 0xFF, 0x03, 0x02, 0xFF, 0x00});
    line->wait_for_input(SLICE_NS);
    EXPECT_EQ(line->modem_inputs(0), 0) << "CTS rose after the 14, which has not reached the receiver";

    uart::RxChar c;
    EXPECT_FALSE(line->receive(0, false, c)) << "nothing is handed to a full receiver";
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x14);
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x02);
    EXPECT_EQ(line->modem_inputs(0), 0) << "and fell after the 02";
}

TEST_F(TcpLineTest, PeerGoneLeavesASilentLine)
{
    peer_sends({0xFF, 0x03, 0x41});
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    ::close(peer);
    peer = -1;
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "the 41 came before the close";
    EXPECT_FALSE(line->gone());
    EXPECT_EQ(drain_line(), bytes({0x41})) << "what had arrived is still delivered";
    line->wait_for_input(SLICE_NS);  // as the bus does once the looks find nothing new
    EXPECT_EQ(line->modem_inputs(0), 0) << "then CTS and DSR drop with the connection";
    EXPECT_TRUE(line->gone());
    line->transmit(0, 0x55);  // must neither fail nor raise SIGPIPE
    line->set_modem_outputs(0);

    // With no descriptor to watch, a wait must still wait rather than spin.
    const uint64_t started = linux_os::monotonic_ns();
    for (int n = 0; n < 20; ++n)
        line->wait_for_input(SLICE_NS);
    EXPECT_GE(linux_os::monotonic_ns() - started, 20 * SLICE_NS);
}

TEST_F(TcpLineTest, ARiseJustBeforeTheCloseIsSeenBeforeTheLinesFall)
{
    // The device raises CTS and closes: both come in one read.
    peer_sends({0xFF, 0x03});
    ::close(peer);
    peer = -1;
    line->wait_for_input(SLICE_NS);
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR) << "the rise is seen";
    EXPECT_FALSE(line->gone());
    EXPECT_EQ(line->modem_inputs(0), 0) << "then the close";
    EXPECT_TRUE(line->gone());
}

TEST_F(TcpLineTest, EveryByteBeforeTheEndReachesADriverThatReadsIt)
{
    // More than the line's queue holds, then the close: the wait that sees
    // them sees the end too.
    const std::vector<uint8_t> sent(70000, 'a');
    std::thread device([&] {
        ASSERT_EQ(::write(peer, sent.data(), sent.size()), ssize_t(sent.size()));
        ::close(peer);
    });
    device.join();
    peer = -1;
    size_t delivered = 0;
    uint8_t errors = 0;
    uart::RxChar c;
    for (int waits = 0; !line->gone() && waits < 1000; ++waits) {
        line->wait_for_input(SLICE_NS);
        while (line->receive(0, true, c)) {
            ++delivered;
            errors |= c.errors;
        }
    }
    EXPECT_TRUE(line->gone());
    EXPECT_EQ(delivered, sent.size());
    EXPECT_EQ(errors, 0) << "a driver that reads its data is never overrun";
}

TEST_F(TcpLineTest, WaitEndsWithInputAndNoLaterThanAsked)
{
    // Nothing arrives: a slice is waited.
    uint64_t started = linux_os::monotonic_ns();
    line->wait_for_input(SLICE_NS);
    EXPECT_GE(linux_os::monotonic_ns() - started, SLICE_NS);

    // A character ready for a receiver with room: no wait at all.
    peer_sends({0x41, 0x42});
    uart::RxChar c;
    while (!line->receive(0, true, c))
        line->wait_for_input(SLICE_NS);
    started = linux_os::monotonic_ns();
    line->wait_for_input(1000000000u);
    EXPECT_LT(linux_os::monotonic_ns() - started, SLICE_NS);
}

TEST_F(TcpLineTest, WaitOfSecondsEndsWhenInputComes)
{
    // The bus waits until the next tick or the next input, which may be far
    // off when the tick clock is all that moves.
    const uint64_t started = linux_os::monotonic_ns();
    std::thread device([this] {
        ::usleep(30000);
        peer_sends({0xFF, 0x03});  // CTS and DSR up
    });
    line->wait_for_input(3000000000u);
    const uint64_t waited = linux_os::monotonic_ns() - started;
    device.join();
    EXPECT_GE(waited, 30000000u) << "the wait ended before anything came";
    EXPECT_LT(waited, 1500000000u) << "the input did not end the wait";
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    EXPECT_FALSE(line->modem_changes_unannounced()) << "the peer's modem changes come on the socket";
}

// What the device sends, as the UART gets it: data as characters, a break
// as 0x00 with BI and FE, and CTS and DSR from every control byte, a break's
// included.  Each case arrives in one piece on a line of its own.
TEST(TcpLineStream, DeviceStreamBecomesCharactersAndModemStatus)
{
    using Chars = std::vector<std::pair<uint8_t, uint8_t>>;  // data, errors
    const uint8_t BREAK = UART_LSR_BI | UART_LSR_FE;
    const struct {
        const char* what;
        std::vector<uint8_t> sent;
        uint8_t msr;
        Chars chars;
    } cases[] = {
        {"data only", {0x41, 0xFF, 0xFF}, 0, {{0x41, 0}, {0xFF, 0}}},
        {"CTS", {0xFF, 0x01}, UART_MSR_CTS, {}},
        {"both", {0xFF, 0x01, 0xFF, 0x03, 0x42}, UART_MSR_CTS | UART_MSR_DSR, {{0x42, 0}}},
        {"each control sets both", {0xFF, 0x03, 0xFF, 0x02}, UART_MSR_DSR, {}},
        {"break with the lines up",
         {0xFF, 0x03, 0xFF, 0x07, 0x43},
         UART_MSR_CTS | UART_MSR_DSR,
         {{0x00, BREAK}, {0x43, 0}}},
        {"break with the lines down", {0xFF, 0x03, 0xFF, 0x04}, 0, {{0x00, BREAK}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const auto line = hosted::TcpLine::start(linux_os::socket_channel(fds[0]));
        ASSERT_TRUE(line);
        ASSERT_EQ(::write(fds[1], c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        // Each state reported shows for a look: the last one stays.
        uint8_t settled = line->modem_inputs(0);
        for (int look = 0; look < 8; ++look)
            settled = line->modem_inputs(0);
        EXPECT_EQ(settled, c.msr);
        Chars got;
        uart::RxChar rx;
        while (line->receive(0, true, rx))
            got.emplace_back(rx.data, rx.errors);
        EXPECT_EQ(got, c.chars);
        ::close(fds[1]);
    }
}

}  // namespace
