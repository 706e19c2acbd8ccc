// The hosted bus's waits: when a read may sleep, until when, and that a read
// that slept answers what the model says once it wakes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "hw/uart_regs.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/monotonic_time.h"
#include "platform/bus_wait/bus_port.h"
#include "platform/hosted/tcp_line.h"

namespace {

constexpr uint64_t MS = 1000000;
// As the largest 64-bit value it loses any comparison for the earliest time, so a model with no
// change ahead leaves the choice to the tick or the modem limit.
constexpr uint64_t NEVER = UINT64_MAX;

// --- When a read waits ---------------------------------------------------------------

// One access of the port, and whether the read should wait before it.
struct Access {
    char kind;  // 'r' read, 'w' write
    unsigned offset;
    uint8_t value;  // what the read gives
    // The answer expected before the read takes place, so it depends on the accesses listed above
    // it and not on this entry's own value.
    bool waits;
};

struct WatchCase {
    const char* name;
    std::vector<Access> accesses;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class PollWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(PollWatchTest, WaitsOnlyOnceAStatusRegisterHasStoppedChanging)
{
    // Each case starts with a fresh watch, so no count carries over from the case before.
    buswait::PollWatch watch;
    const std::vector<Access>& accesses = GetParam().accesses;
    std::string got, wanted;
    for (const Access& a : accesses) {
        if (a.kind == 'w') {
            // A write is never asked whether it waits; the 'w' goes into both strings only to keep
            // their positions in step with the list of accesses.
            watch.write_done();
            got += 'w';
            wanted += 'w';
            continue;
        }
        // The question must come before read_done, because a real read has to decide on sleeping
        // before it knows its value. Asking afterwards would count the read's own value and make
        // the wait start one read early.
        got += watch.read_should_wait(a.offset) ? 'W' : '.';
        wanted += a.waits ? 'W' : '.';
        watch.read_done(a.offset, a.value);
    }
    EXPECT_EQ(got, wanted) << "W: a read that waits first, .: one that does not, w: a write";
}

const uint8_t THRE = UART_LSR_THRE;
const uint8_t CTS = UART_MSR_CTS;

// In the case of the new value, the first two LSR reads give 0, so the third waits although it is
// the one that brings THRE. Only one THRE has then been seen, so the fourth read does not wait;
// the fifth has two equal values behind it and does. The strings compared there are "..W.W".
INSTANTIATE_TEST_SUITE_P(
    Reads, PollWatchTest,
    ::testing::Values(
        WatchCase{"the third unchanged LSR read waits, and every one after",
                  {{'r', UART_LSR, 0, false},
                   {'r', UART_LSR, 0, false},
                   {'r', UART_LSR, 0, true},
                   {'r', UART_LSR, 0, true}}},
        WatchCase{"the same for MSR (a CTS wait)",
                  {{'r', UART_MSR, 0, false}, {'r', UART_MSR, 0, false}, {'r', UART_MSR, 0, true}}},
        WatchCase{"a new value starts the count again",
                  {{'r', UART_LSR, 0, false},
                   {'r', UART_LSR, 0, false},
                   {'r', UART_LSR, THRE, true},
                   {'r', UART_LSR, THRE, false},
                   {'r', UART_LSR, THRE, true}}},
        WatchCase{"a data read in between is no wait: the driver is taking bytes",
                  {{'r', UART_LSR, 0, false},
                   {'r', UART_LSR, 0, false},
                   {'r', UART_RX, 0x41, false},
                   {'r', UART_LSR, 0, false},
                   {'r', UART_LSR, 0, false}}},
        WatchCase{"a write in between is no wait: the driver has moved on",
                  {{'r', UART_LSR, THRE, false},
                   {'r', UART_LSR, THRE, false},
                   {'w', UART_TX, 0, false},
                   {'r', UART_LSR, THRE, false},
                   {'r', UART_LSR, THRE, false}}},
        WatchCase{"LSR and MSR in turn are looks, not one wait",
                  {{'r', UART_LSR, 0, false},
                   {'r', UART_MSR, CTS, false},
                   {'r', UART_LSR, 0, false},
                   {'r', UART_MSR, CTS, false},
                   {'r', UART_LSR, 0, false}}},
        WatchCase{"reads of data never wait",
                  {{'r', UART_RX, 0, false}, {'r', UART_RX, 0, false}, {'r', UART_RX, 0, false}}}),
    case_names::by_words);

// --- Until when ----------------------------------------------------------------------

struct WakeCase {
    const char* name;
    // This and the two times below are absolute moments on one clock, not lengths; the test puts
    // the present at 100 ms.
    uint64_t model_change_ns;
    uint64_t next_tick_ns;
    // When set, a modem line may change with nothing to wake the sleeper, so the wake may be no
    // later than 1 ms from now: 101 ms in these cases, unless something else is due sooner.
    bool modem_unannounced;
    uint64_t wake_ns;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class WakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeTest, IsTheEarliestMomentAnAnswerCanChange)
{
    const WakeCase& c = GetParam();
    // The result is the earliest candidate and is not raised to the present: a change due at 90 ms
    // gives 90 ms, a moment already past, which leaves nothing to sleep for.
    EXPECT_EQ(buswait::wake_by_ns(100 * MS, c.model_change_ns, c.next_tick_ns, c.modem_unannounced), c.wake_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, WakeTest,
    ::testing::Values(WakeCase{"quiet model: the next tick", NEVER, 140 * MS, false, 140 * MS},
                      WakeCase{"a character ends first", 101 * MS, 140 * MS, false, 101 * MS},
                      WakeCase{"the tick comes first", 150 * MS, 140 * MS, false, 140 * MS},
                      WakeCase{"unannounced modem changes: a millisecond", NEVER, 140 * MS, true, 101 * MS},
                      WakeCase{"unannounced, but a character ends sooner", 100 * MS + 300, 140 * MS, true,
                               100 * MS + 300},
                      WakeCase{"a change already due: no wait", 90 * MS, 140 * MS, false, 90 * MS}),
    case_names::by_words);

// --- The driver's pauses ---------------------------------------------------------------

TEST(Pause, EndsAtItsDeadlineNeverBeforeAndAtOnceForOneGone)
{
    // With length 0 the deadline has been reached by the time the sleep is called; 50000 ns tries
    // a pause shorter than a millisecond.
    for (uint64_t length : {uint64_t(0), uint64_t(50000), 1 * MS, 3 * MS}) {
        SCOPED_TRACE(length);
        const uint64_t deadline = linux_os::monotonic_ns() + length;
        linux_os::sleep_until_ns(deadline);
        const uint64_t woke = linux_os::monotonic_ns();
        EXPECT_GE(woke, deadline);
        EXPECT_LT(woke - deadline, 3000 * MS) << "an absolute deadline taken as a length";
    }
    const uint64_t started = linux_os::monotonic_ns();
    linux_os::sleep_until_ns(started - 5 * MS);
    EXPECT_LT(linux_os::monotonic_ns() - started, 3000 * MS);
}

// --- A port of the bus over a TCP line -----------------------------------------------

uint64_t tick_offset_ns = 10000 * MS;
// The tick is counted from whatever time is passed in, so it stays the same distance ahead however
// late the call. The offset is read at each call, which lets a test change it after the port has
// been built.
uint64_t next_tick(uint64_t now_ns) { return now_ns + tick_offset_ns; }

class BusPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        auto line = hosted::TcpLine::start(linux_os::socket_channel(fds[0]));
        ASSERT_TRUE(line);
        peer = fds[1];
        // The offset is a global and outlives each test, so it is set again here; otherwise the 30
        // ms of the quiet line test would carry over into whichever test runs next.
        tick_offset_ns = 10000 * MS;  // no tick to end a wait unless a test says so
        port = std::make_unique<buswait::BusPort>(std::move(line), time, next_tick);
    }
    void TearDown() override
    {
        port.reset();
        // The descriptor is still -1 if SetUp stopped at an assertion before storing it.
        if (peer >= 0)
            ::close(peer);
    }

    // The caller must join `device` before the test ends or before calling this again, since
    // destroying or overwriting a running std::thread terminates the program. The bytes are
    // captured by value because the thread outlives this call.
    void peer_sends_after(uint64_t ns, std::vector<uint8_t> bytes)
    {
        device = std::thread([this, ns, bytes] {
            ::usleep(static_cast<useconds_t>(ns / 1000));
            // The peer's end is a blocking socket, so one write of more than the socket buffers
            // hold stays here until the line has read enough, and then reports the full size.
            ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        });
    }

    // Reads `offset` until `done` holds for what it gives, at most `limit`
    // times; the reads it took.
    template <typename Done>
    int poll(unsigned offset, Done done, int limit = 100000)
    {
        // The count is what tells sleeping from spinning: a port that sleeps needs a handful of
        // reads, one that returns at once needs thousands.
        for (int reads = 1; reads <= limit; ++reads)
            if (done(port->read(offset)))
                return reads;
        // Running out of reads gives -1, which the callers' check for a count above 0 turns into a
        // failure.
        return -1;
    }

    linux_os::MonotonicTime time;
    std::unique_ptr<buswait::BusPort> port;
    std::thread device;
    int peer = -1;
};

TEST_F(BusPortTest, CtsWaitSleepsUntilTheChangeArrivesOnTheSocket)
{
    // Taken before the thread starts, so the 40 ms delay lies wholly inside the measured time.
    const uint64_t started = linux_os::monotonic_ns();
    peer_sends_after(40 * MS, {0xFF, 0x03});  // CTS and DSR up
    const int reads = poll(UART_MSR, [](uint8_t msr) { return (msr & UART_MSR_CTS) != 0; });
    const uint64_t seen = linux_os::monotonic_ns() - started;
    device.join();
    ASSERT_GT(reads, 0);
    // Two reads return at once and the third sleeps. Waking every millisecond, as for unannounced
    // modem changes, would take about 40 reads over the 40 ms and fail here too.
    EXPECT_LE(reads, 10) << "the reads spun instead of sleeping";
    EXPECT_GE(seen, 40 * MS);
    // The limit is half the 10 s tick offset, so a read that only the tick woke would be too late.
    EXPECT_LT(seen, 5000 * MS) << "the change on the socket did not end the sleep";
}

TEST_F(BusPortTest, ReadThatSleptAnswersWhatArrivedMeanwhile)
{
    // The delay has to outlast the two reads that must still find the line empty.
    peer_sends_after(20 * MS, {'r'});
    // Three reads: the third sleeps until the byte comes, and shows it.
    EXPECT_EQ(port->read(UART_LSR), UART_LSR_THRE | UART_LSR_TEMT);
    EXPECT_EQ(port->read(UART_LSR), UART_LSR_THRE | UART_LSR_TEMT);
    // DR shows only if the register is worked out after the sleep; a value taken before it would
    // repeat the answer of the first two reads.
    EXPECT_EQ(port->read(UART_LSR), UART_LSR_DR | UART_LSR_THRE | UART_LSR_TEMT);
    device.join();
    EXPECT_EQ(port->read(UART_RX), 'r');
}

TEST_F(BusPortTest, QuietLineSleepsUntilTheNextTick)
{
    tick_offset_ns = 30 * MS;
    // These two reads give the watch its two equal values, so that the timed read below is the one
    // that sleeps.
    port->read(UART_MSR);
    port->read(UART_MSR);
    const uint64_t started = linux_os::monotonic_ns();
    port->read(UART_MSR);
    const uint64_t slept = linux_os::monotonic_ns() - started;
    // The start is taken before the third read works out its deadline, so the deadline is at least
    // 30 ms after it.
    EXPECT_GE(slept, 30 * MS) << "woke before the tick clock could have moved";
    EXPECT_LT(slept, 3000 * MS);
}

TEST_F(BusPortTest, TransmitWaitSleepsUntilTheCharacterIsOut)
{
    port->write(UART_TX, 'A');
    const uint64_t written = linux_os::monotonic_ns();
    const int reads = poll(UART_LSR, [](uint8_t lsr) { return (lsr & UART_LSR_TEMT) != 0; });
    const uint64_t out = linux_os::monotonic_ns() - written;
    ASSERT_GT(reads, 0);
    EXPECT_LE(reads, 10) << "the reads spun instead of sleeping";
    // 10 bits at 9600 a second last 10 / 9600 s, which is 1041666.7 ns, rounded down here.
    EXPECT_GE(out, 1041666u) << "10 bits at 9600 baud";
    // Nothing arrives on the socket and the tick is 10 s away, so a wake within this limit has to
    // come from the model's own next change.
    EXPECT_LT(out, 3000 * MS) << "slept past the character's end";
}

// --- Behind more than the line's queue holds ---------------------------------------

// More data than the line's queue holds, then what follows it, sent at once
// by a device thread.
std::vector<uint8_t> long_data_between(std::vector<uint8_t> before, std::vector<uint8_t> after)
{
    std::vector<uint8_t> bytes = before;
    // The resize appends to `before` rather than replacing it: 2 bytes become 70002. The filler is
    // 'a' and not 0xFF, which would begin an escape in the stream.
    bytes.resize(bytes.size() + 70000, 'a');
    for (uint8_t b : after)
        bytes.push_back(b);
    return bytes;
}

TEST_F(BusPortTest, AChangeBehindMoreThanTheQueueReachesADriverWatchingTheModemStatus)
{
    peer_sends_after(0, long_data_between({}, {0xFF, 0x03}));
    const uint64_t started = linux_os::monotonic_ns();
    uint8_t msr = 0;
    // The loop never reads UART_RX, so the change can only arrive if the port moves past data that
    // the driver leaves untaken. The time is checked between reads and does not cut a sleeping
    // read short.
    while (!((msr = port->read(UART_MSR)) & UART_MSR_CTS) && linux_os::monotonic_ns() - started < 5000 * MS) {
    }
    device.join();
    EXPECT_TRUE(msr & UART_MSR_CTS) << "the change stayed behind the data";
    // The loop above read only MSR, so an overrun flag raised on the way is still there for this
    // first LSR read.
    EXPECT_TRUE(port->read(UART_LSR) & UART_LSR_OE) << "the data a wire would have lost shows as an overrun";
}

// A TCP connection over loopback: a peer's close is no hang-up to poll
// there, only the end of what it sent.
void tcp_pair(int fds[2])
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port number asks the kernel for any free port; getsockname then writes the chosen
    // one back into the same struct, which connect uses as its target.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    fds[0] = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the handshake from the listener's backlog, so connect returns before
    // accept is called and one thread can do both.
    ASSERT_EQ(::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fds[1] = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(fds[1], 0);
}

TEST_F(BusPortTest, CtsAndDsrFallAfterACloseBehindMoreThanTheQueue)
{
    int fds[2];
    tcp_pair(fds);
    auto line = hosted::TcpLine::start(linux_os::socket_channel(fds[0]));
    ASSERT_TRUE(line);
    // This port runs over the TCP pair and shares only the clock and the tick function with the
    // fixture's own port, which stays idle.
    buswait::BusPort tcp_port(std::move(line), time, next_tick);
    std::thread sender([&] {
        const std::vector<uint8_t> bytes = long_data_between({0xFF, 0x03}, {});
        size_t sent = 0;
        while (sent < bytes.size()) {
            // A write may take only part of the bytes, so the loop goes on from `sent`; the close
            // follows the last byte and reaches the line behind all the data.
            const ssize_t n = ::write(fds[1], bytes.data() + sent, bytes.size() - sent);
            ASSERT_GT(n, 0);
            sent += size_t(n);
        }
        ::close(fds[1]);
    });
    const uint64_t started = linux_os::monotonic_ns();
    bool rose = false;
    uint8_t msr = 0;
    while (linux_os::monotonic_ns() - started < 5000 * MS) {
        msr = tcp_port.read(UART_MSR);
        // CTS and DSR are also low before the first bytes arrive, so the fall counts only once CTS
        // has been seen up; without this the loop would end on its first read.
        rose = rose || (msr & UART_MSR_CTS);
        if (rose && !(msr & (UART_MSR_CTS | UART_MSR_DSR)))
            break;
    }
    // The thread uses `fds` by reference, so it must finish before the test returns.
    sender.join();
    EXPECT_TRUE(rose);
    EXPECT_EQ(msr & (UART_MSR_CTS | UART_MSR_DSR), 0) << "the close stayed behind the data";
}

}  // namespace
