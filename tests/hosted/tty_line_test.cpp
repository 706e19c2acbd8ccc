// The tty line over a pseudo-terminal pair: this side opens the slave as the
// driver would, the test plays the device on the master.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/monotonic_time.h"
#include "platform/linux/tty_line.h"

namespace {

// One wait of the hosted bus on a line whose modem inputs change unannounced.
constexpr uint64_t SLICE_NS = 1000000;

class TtyLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int slave = -1;
        char name[128];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        // Kept open so that the slave's settings can be read back.
        observer = slave;
        line = linux_os::TtyLine::open(path);
        ASSERT_TRUE(line);
    }
    void TearDown() override
    {
        line.reset();
        ::close(observer);
        ::close(master);
    }

    std::vector<uint8_t> read_master()
    {
        std::vector<uint8_t> got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 50) == 1) {
            uint8_t buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    std::vector<uint8_t> receive_all(size_t want)
    {
        std::vector<uint8_t> got;
        for (int idle_slices = 0; idle_slices < 200 && got.size() < want;) {
            uart::RxChar c;
            if (line->receive(0, true, c)) {
                EXPECT_EQ(c.errors, 0);
                got.push_back(c.data);
            } else {
                line->wait_for_input(SLICE_NS);
                ++idle_slices;
            }
        }
        return got;
    }

    int master = -1;
    int observer = -1;
    std::string path;
    std::unique_ptr<linux_os::TtyLine> line;
};

TEST_F(TtyLineTest, CarriesEveryByteValueBothWays)
{
    uart::RxChar c;
    EXPECT_FALSE(line->receive(0, true, c));
    line->wait_for_input(SLICE_NS);
    EXPECT_FALSE(line->gone()) << "an empty read is no hang-up";
    EXPECT_FALSE(line->modem_changes_unannounced()) << "a pty has no modem lines to watch";

    std::vector<uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    for (uint8_t b : all)
        line->transmit(0, b);
    EXPECT_EQ(read_master(), all) << "raw output: no CR/LF or other translation";

    ASSERT_EQ(::write(master, all.data(), all.size()), ssize_t(all.size()));
    EXPECT_EQ(receive_all(all.size()), all) << "0xFF and 0x00 are data, not marks";
}

// A pty keeps the speed but forces 8 data bits and no parity, so the
// framing is checked on the settings themselves.
TEST_F(TtyLineTest, ProgramsTheSpeedInRawMode)
{
    for (const auto& [baud, speed] : {std::pair<uint32_t, speed_t>{9600, B9600},
                                      {19200, B19200},
                                      {110, B110},
                                      {115200, B115200},
                                      {7200, B4800},
                                      {14400, B9600}}) {
        SCOPED_TRACE(baud);
        line->configure(baud, 0x03);
        termios t{};
        ASSERT_EQ(::tcgetattr(observer, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed);
        EXPECT_EQ(::cfgetispeed(&t), speed);
        EXPECT_TRUE(t.c_iflag & PARMRK);
        EXPECT_TRUE(t.c_iflag & INPCK);
        EXPECT_FALSE(t.c_iflag & (IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON));
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);
    }
}

TEST(TtyFraming, FollowsTheLineControlRegister)
{
    const struct {
        uint8_t lcr;
        tcflag_t cflags;
    } cases[] = {
        {0x03, CS8},
        {0x07, CS8 | CSTOPB},
        {0x1A, CS7 | PARENB},
        {0x0A, CS7 | PARENB | PARODD},
        {0x38, CS5 | PARENB | CMSPAR},
        {0x29, CS6 | PARENB | PARODD | CMSPAR},
        {0x03 | UART_LCR_SBC, CS8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.lcr));
        termios t{};
        t.c_cflag = CREAD | CLOCAL | CS8 | PARENB | PARODD | CSTOPB | CMSPAR;
        linux_os::apply_framing(c.lcr, t);
        EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.cflags);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    }
}

TEST_F(TtyLineTest, APtyHasNoModemLines)
{
    line->set_modem_outputs(UART_MCR_DTR | UART_MCR_RTS);
    EXPECT_EQ(line->modem_inputs(0), 0);
}

TEST_F(TtyLineTest, APtyHasNoModemChangesToWatch)
{
    EXPECT_FALSE(line->modem_changes_unannounced()) << "nothing to look at every millisecond";
    EXPECT_EQ(linux_os::ModemWatch::start(observer), nullptr) << "a pty keeps no counts of modem changes";
}

// What a modem watch's thread does when the kernel tells of a change: the
// line's wait ends at once, as for input, and the next one waits again.
TEST(FdChannelWake, ADescriptorToWakeOnEndsAWaitAsInput)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    linux_os::FdChannel channel(fds[0], true);
    channel.also_wake_on(wake);
    std::thread watcher([wake] {
        ::usleep(30000);
        const uint64_t one = 1;
        ASSERT_EQ(::write(wake, &one, sizeof one), ssize_t(sizeof one));
    });
    const uint64_t started = linux_os::monotonic_ns();
    const hosted::OsChannel::Ready woke = channel.wait_until(started + 10000 * SLICE_NS, false);
    const uint64_t waited = linux_os::monotonic_ns() - started;
    watcher.join();
    EXPECT_TRUE(woke.input);
    EXPECT_FALSE(woke.ended);
    EXPECT_LT(waited, 5000 * SLICE_NS) << "the wake did not end the wait";
    const hosted::OsChannel::Ready again = channel.wait_until(linux_os::monotonic_ns() + 20 * SLICE_NS, false);
    EXPECT_FALSE(again.input) << "the wake was taken";
    ::close(wake);
    ::close(fds[1]);
}

TEST_F(TtyLineTest, ASecondOpenOfThePortIsRefused)
{
    EXPECT_FALSE(linux_os::TtyLine::open(path));
    line.reset();
    EXPECT_TRUE(linux_os::TtyLine::open(path));
}

// The kernel keeps a tty exclusive while anyone holds it open; a run that
// left it so would shut every later non-root opener out.
TEST_F(TtyLineTest, ExclusiveUseEndsWithTheLine)
{
    int exclusive = 0;
    ASSERT_EQ(::ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "exclusive while the line is open";
    line.reset();
    ASSERT_EQ(::ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST_F(TtyLineTest, InputFromBeforeTheOpenIsDropped)
{
    line.reset();
    const uint8_t stale[] = {0x14, 0x02};
    ASSERT_EQ(::write(master, stale, sizeof stale), 2);
    // Let the pty deliver it to the slave's input before opening.
    pollfd p{observer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    line = linux_os::TtyLine::open(path);
    ASSERT_TRUE(line);
    EXPECT_TRUE(receive_all(1).empty());
}

TEST_F(TtyLineTest, HangUpLeavesASilentLine)
{
    ::close(master);
    master = ::open("/dev/null", O_RDONLY);  // keeps TearDown simple
    ::close(observer);
    observer = ::open("/dev/null", O_RDONLY);
    uart::RxChar c;
    for (int n = 0; n < 5 && !line->gone(); ++n) {
        EXPECT_FALSE(line->receive(0, true, c));
        line->wait_for_input(SLICE_NS);
    }
    EXPECT_TRUE(line->gone());
    EXPECT_EQ(line->modem_inputs(0), 0);
    line->transmit(0, 0x41);
}

}  // namespace
