// Which line each COM port gets from its variable, and that a TCP target is
// held by one process at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hosted/line_open.h"
#include "platform/linux/tcp_connect.h"
#include "temp_dir.h"

namespace {

using Kind = lines::LineTarget::Kind;

TEST(ComMapping, DefaultsToTheTtySNodes)
{
    for (int n = 1; n <= 4; ++n) {
        for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
            const auto t = hosted::com_line_target(n, unset);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->kind, Kind::device);
            EXPECT_EQ(t->path, "/dev/ttyS" + std::to_string(n - 1));
        }
        EXPECT_EQ(lines::com_variable(n), "QV715_COM" + std::to_string(n));
    }
}

TEST(ComMapping, ParsesSettings)
{
    const struct {
        const char* setting;
        bool valid;
        Kind kind;
        const char* path_or_host;
        const char* port;
    } cases[] = {
        {"/dev/ttyUSB0", true, Kind::device, "/dev/ttyUSB0", ""},
        {"tcp:127.0.0.1:5000", true, Kind::tcp, "127.0.0.1", "5000"},
        {"tcp:localhost:65535", true, Kind::tcp, "localhost", "65535"},
        {"tcp:[::1]:23", true, Kind::tcp, "::1", "23"},
        {"tcp:127.0.0.1", false, Kind::tcp, "", ""},
        {"tcp::5000", false, Kind::tcp, "", ""},
        {"tcp:host:0", false, Kind::tcp, "", ""},
        {"tcp:host:65536", false, Kind::tcp, "", ""},
        {"tcp:host:50x", false, Kind::tcp, "", ""},
        {"tcp:host:", false, Kind::tcp, "", ""},
        {"tcp:127.0.0.1:07000", true, Kind::tcp, "127.0.0.1", "7000"},  // one lock per port
        {"rfc2217:127.0.0.1:7201", true, Kind::rfc2217, "127.0.0.1", "7201"},
        {"rfc2217:[::1]:7201", true, Kind::rfc2217, "::1", "7201"},
        {"rfc2217:127.0.0.1", false, Kind::rfc2217, "", ""},
        {"rfc2217:host:65536", false, Kind::rfc2217, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto t = hosted::com_line_target(2, c.setting);
        ASSERT_EQ(t.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(t->kind, c.kind);
        if (c.kind == Kind::device) {
            EXPECT_EQ(t->path, c.path_or_host);
        } else {
            EXPECT_EQ(t->host, c.path_or_host);
            EXPECT_EQ(t->port, c.port);
        }
    }
}

// A listener of the test's own on a free loopback port.
struct Listener {
    int fd = -1;
    std::string port;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~Listener() { ::close(fd); }
};

// A listening TCP target with its lock files in a directory of the test's own.
class TcpTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QV715_LOCK_DIR", locks.path.c_str(), 1);
        target = hosted::com_line_target(1, ("tcp:127.0.0.1:" + peer.port).c_str());
        ASSERT_TRUE(target);
    }
    void TearDown() override { ::unsetenv("QV715_LOCK_DIR"); }

    TempDir locks;
    Listener peer;
    std::optional<lines::LineTarget> target;
};

TEST_F(TcpTarget, OneProcessAtATime)
{
    hosted::LineOpening first = hosted::open_line(*target);
    ASSERT_TRUE(first.line);
    const hosted::LineOpening second = hosted::open_line(*target);
    EXPECT_FALSE(second.line) << "a second open while the first holds the target";
    EXPECT_TRUE(second.held_by_another_run);
    EXPECT_EQ(second.fault, "in use by another run (" + hosted::lock_path(*target) + ")");
    first = hosted::LineOpening();
    EXPECT_TRUE(hosted::open_line(*target).line) << "the lock goes with the opening";
}

// The lock file of a TCP target serves every user's runs, whoever made it:
// readable by all, which is all that a lock needs, whatever the maker's
// umask, and writable by its maker alone.  It is never opened through a
// link put in its place.
TEST_F(TcpTarget, LockFileIsSharedAndFollowsNoLink)
{
    const std::string lock = hosted::lock_path(*target);

    for (const mode_t umask : {077, 0}) {
        SCOPED_TRACE(umask);
        ::unlink(lock.c_str());
        const mode_t saved = ::umask(umask);
        EXPECT_TRUE(hosted::open_line(*target).line);
        ::umask(saved);
        struct stat st {};
        ASSERT_EQ(::stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }

    ::unlink(lock.c_str());
    const std::string elsewhere = locks.path + "/elsewhere";
    ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
    EXPECT_FALSE(hosted::open_line(*target).line);
    EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "nothing made at the link's target";
}

// Anything but a regular file where the lock file belongs makes the target
// unusable at once, and the reason says what is wrong: a FIFO with no
// writer would hold an open that waits.
TEST_F(TcpTarget, LockFileThatIsNoRegularFileGivesNoLine)
{
    const std::string lock = hosted::lock_path(*target);
    for (const char* kind : {"fifo", "directory"}) {
        SCOPED_TRACE(kind);
        ::unlink(lock.c_str());
        ::rmdir(lock.c_str());
        ASSERT_EQ(std::string(kind) == "fifo" ? ::mkfifo(lock.c_str(), 0666) : ::mkdir(lock.c_str(), 0777),
                  0);
        // Should the open wait on the FIFO after all, a writer comes after
        // 2 s and lets it go, so that the fault shows as a failure, not a hang.
        std::thread rescue([&lock] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const int w = ::open(lock.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        });
        const auto started = std::chrono::steady_clock::now();
        const hosted::LineOpening opening = hosted::open_line(*target);
        EXPECT_FALSE(opening.line);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(opening.fault, lock + " is not a regular file");
        rescue.join();
    }
}

// Each target that cannot be opened gives no line, and the reason names
// what went wrong: the device's own error, the peer's refusal, the
// resolver's message.
TEST(ComMapping, UnopenableTargetsGiveNoLineAndSayWhy)
{
    TempDir dir;
    const std::string regular = dir.path + "/plain-file";
    ::close(::creat(regular.c_str(), 0600));
    ::setenv("QV715_LOCK_DIR", dir.path.c_str(), 1);
    Listener closed;
    const std::string refused = "127.0.0.1:" + closed.port;
    ::close(closed.fd);
    closed.fd = -1;
    const struct {
        std::string setting;
        std::string fault_start;
    } cases[] = {
        {dir.path + "/missing", dir.path + "/missing could not be opened: No such file or directory"},
        {regular, regular + " is not a terminal"},
        {"/dev/null", "/dev/null is not a terminal"},
        {"tcp:" + refused, "the TCP peer " + refused + " refused the connection"},
        {"rfc2217:" + refused, "the TCP peer " + refused + " refused the connection"},
        {"tcp:no-such-host.invalid:7000", "the TCP peer no-such-host.invalid:7000 could not be found: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto target = hosted::com_line_target(1, c.setting.c_str());
        ASSERT_TRUE(target);
        const hosted::LineOpening opening = hosted::open_line(*target);
        EXPECT_FALSE(opening.line);
        EXPECT_FALSE(opening.held_by_another_run);
        EXPECT_EQ(opening.fault.substr(0, c.fault_start.size()), c.fault_start) << opening.fault;
        EXPECT_GT(opening.fault.size(), c.fault_start.size() - 1);
    }
    ::unsetenv("QV715_LOCK_DIR");
}

// A peer that takes no more connections (its backlog full, so the
// handshake goes unanswered) is told apart from one that refuses.
TEST(ComMapping, APeerThatDoesNotAnswerIsToldApart)
{
    Listener busy;
    ::listen(busy.fd, 0);
    std::vector<int> queued;
    std::string fault;
    // Fill the backlog: the connections after it wait for an answer.
    for (int k = 0; k < 8 && fault.empty(); ++k) {
        const int fd = linux_os::tcp_connect("127.0.0.1", busy.port, 200, fault);
        if (fd >= 0)
            queued.push_back(fd);
    }
    for (const int fd : queued)
        ::close(fd);
    EXPECT_EQ(fault, "did not answer within 200 ms");
}

}  // namespace
