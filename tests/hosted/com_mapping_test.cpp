// Which line each COM port gets from its variable, and that a TCP target is
// held by one process at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/com_mapping.h"
#include "temp_dir.h"

namespace {

using Kind = linux_os::LineTarget::Kind;

TEST(ComMapping, DefaultsToTheTtySNodes)
{
    for (int n = 1; n <= 4; ++n) {
        for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
            const auto t = linux_os::com_line_target(n, unset);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->kind, Kind::device);
            EXPECT_EQ(t->path, "/dev/ttyS" + std::to_string(n - 1));
        }
        EXPECT_EQ(linux_os::com_variable(n), "QV715_COM" + std::to_string(n));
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
        const auto t = linux_os::com_line_target(2, c.setting);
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
        target = linux_os::com_line_target(1, ("tcp:127.0.0.1:" + peer.port).c_str());
        ASSERT_TRUE(target);
    }
    void TearDown() override { ::unsetenv("QV715_LOCK_DIR"); }

    TempDir locks;
    Listener peer;
    std::optional<linux_os::LineTarget> target;
};

TEST_F(TcpTarget, OneProcessAtATime)
{
    auto first = linux_os::open_line(*target);
    ASSERT_TRUE(first);
    EXPECT_FALSE(linux_os::open_line(*target)) << "a second open while the first holds the target";
    first.reset();
    EXPECT_TRUE(linux_os::open_line(*target)) << "the lock goes with the line";
}

// The lock file of a TCP target serves every user's runs, whoever made it,
// and is never opened through a link put in its place.
TEST_F(TcpTarget, LockFileIsSharedAndFollowsNoLink)
{
    const std::string lock = linux_os::tcp_lock_path(*target);

    const mode_t saved = ::umask(077);
    EXPECT_TRUE(linux_os::open_line(*target));
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    ::unlink(lock.c_str());
    const std::string elsewhere = locks.path + "/elsewhere";
    ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
    EXPECT_FALSE(linux_os::open_line(*target));
    EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "nothing made at the link's target";
}

// Anything but a regular file where the lock file belongs makes the target
// unusable at once, and the reason says what is wrong: a FIFO with no
// writer would hold an open that waits.
TEST_F(TcpTarget, LockFileThatIsNoRegularFileGivesNoLine)
{
    const std::string lock = linux_os::tcp_lock_path(*target);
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
        std::string why;
        EXPECT_FALSE(linux_os::open_line(*target, &why));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(why, lock + " is not a regular file");
        rescue.join();
    }
}

TEST(ComMapping, UnopenableTargetsGiveNoLine)
{
    TempDir dir;
    const std::string regular = dir.path + "/plain-file";
    ::close(::creat(regular.c_str(), 0600));
    ::setenv("QV715_LOCK_DIR", dir.path.c_str(), 1);
    Listener closed;
    const std::string refused = "tcp:127.0.0.1:" + closed.port;
    ::close(closed.fd);
    closed.fd = -1;
    for (const std::string& setting : {dir.path + "/missing", regular, std::string("/dev/null"), refused}) {
        SCOPED_TRACE(setting);
        const auto target = linux_os::com_line_target(1, setting.c_str());
        ASSERT_TRUE(target);
        EXPECT_FALSE(linux_os::open_line(*target));
    }
    ::unsetenv("QV715_LOCK_DIR");
}

}  // namespace
