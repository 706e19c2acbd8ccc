// The Linux calls behind a COM port's line (platform/hosted/os_services.h):
// lock files taken with flock, ttys, TCP connections.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <csignal>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/hosted/os_services.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/tcp_connect.h"
#include "platform/linux/tty_line.h"
#include "platform/stop_clock/stop_clock.h"

namespace {

const char* const DEFAULT_DEVICE_PREFIX = "/dev/ttyS";
// Made by the packages at boot, writable by the serial lines' users alone.
const char* const PACKAGED_LOCK_DIR = "/run/qv715";
const char* const FALLBACK_LOCK_DIR = "/tmp";
// flock needs no more than read access: every user of the folder may take
// the lock, and only its maker may write to it.
const mode_t LOCK_FILE_MODE = 0644;

// A lock file taken: the descriptor that holds the lock, and the file it is,
// to tell at the end whether the file at the path is still that one.
class FlockFile : public hosted::LockFile {
public:
    FlockFile(int fd, std::string path, const struct stat& st)
        : fd_(fd), path_(std::move(path)), device_(st.st_dev), inode_(st.st_ino)
    {}
    ~FlockFile() override { ::close(fd_); }
    FlockFile(const FlockFile&) = delete;
    FlockFile& operator=(const FlockFile&) = delete;

    std::string lost() const override
    {
        struct stat now {};
        if (::lstat(path_.c_str(), &now) != 0)
            return errno == ENOENT ? "removed" : "";
        return now.st_dev == device_ && now.st_ino == inode_ ? "" : "replaced";
    }

private:
    int fd_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
};

std::string system_fault(const std::string& path)
{
    return path + " could not be opened: " + std::strerror(errno);
}

// The lock file at `path`, opened (made where it is missing) never through a
// link planted in its place, and without waiting on whatever else may have
// been planted there: a regular file, or -1 with `fault` saying why.
int open_lock_file(const std::string& path, struct stat& st, std::string& fault)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, LOCK_FILE_MODE);
            if (fd < 0 && errno == EEXIST)
                continue;  // another run made it in between: open that one
            if (fd >= 0)
                ::fchmod(fd, LOCK_FILE_MODE);  // whatever the umask of the run that made it
        }
        if (fd < 0)
            break;
        if (::fstat(fd, &st) != 0) {
            fault = system_fault(path);
        } else if (!S_ISREG(st.st_mode)) {
            // A FIFO, whose open would wait for a writer; a device; a folder.
            fault = path + " is not a regular file";
        } else {
            return fd;
        }
        ::close(fd);
        return -1;
    }
    fault = system_fault(path);
    return -1;
}

void wake_only(int) {}

// Blocks in flock until the lock is had, `deadline_ns` has come or a stop
// signal has come (whose handler, installed without restart, interrupts
// the call); true when the lock is had.  A timer signal ends the call at
// the deadline, and every WATCH_NS before it: a stop that lands between
// the look at the stop flag and the call is seen then.  The timer repeats
// each millisecond after it fires, should a signal come just before the call.
bool flock_until(int fd, uint64_t deadline_ns)
{
    const uint64_t WATCH_NS = 1000000000;
    const long REPEAT_US = 1000;
    // The timer's signal only ends the call; whatever SIGALRM did before
    // (the end of the process) it does again after the wait.
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = wake_only;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait in flock ends
    if (::sigaction(SIGALRM, &action, &before) != 0)
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool had = false;
    for (;;) {
        const uint64_t now = hosted::os_now_ns();
        if (now >= deadline_ns || stop_clock::stop_requested())
            break;
        const uint64_t wait_ns = std::min(deadline_ns - now, WATCH_NS);
        const uint64_t wait_us = (wait_ns + 999) / 1000;  // never short of the deadline
        itimerval timer{};
        timer.it_value.tv_sec = static_cast<time_t>(wait_us / 1000000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(wait_us % 1000000);
        timer.it_interval.tv_usec = REPEAT_US;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        if (::flock(fd, LOCK_EX) == 0) {
            had = true;
            break;
        }
        if (errno != EINTR)
            break;
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    return had;
}

// Whether the file at `path` is still the one opened as `st`.
bool still_at(const std::string& path, const struct stat& st)
{
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

}  // namespace

namespace hosted {

std::string os_default_device(int com_number)
{
    return DEFAULT_DEVICE_PREFIX + std::to_string(com_number - 1);
}

std::string os_default_lock_folder()
{
    struct stat st {};
    if (::stat(PACKAGED_LOCK_DIR, &st) == 0 && S_ISDIR(st.st_mode))
        return PACKAGED_LOCK_DIR;
    return FALLBACK_LOCK_DIR;
}

bool os_folder_open_to_all(const std::string& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

std::string os_path_in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string os_device_lock_name(const std::string& device_path)
{
    struct stat st {};
    if (::stat(device_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return "";
    return linux_os::tty_lock_name(std::to_string(major(st.st_rdev)), std::to_string(minor(st.st_rdev)));
}

std::unique_ptr<LockFile> os_take_lock_file(const std::string& path, std::string& fault,
                                            bool& held_by_another_run, uint64_t wait_until_ns)
{
    for (;;) {
        struct stat st {};
        const int fd = open_lock_file(path, st, fault);
        if (fd < 0)
            return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::make_unique<FlockFile>(fd, path, st);
        if (errno != EWOULDBLOCK) {
            fault = path + " could not be locked: " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        if (wait_until_ns == 0 || !flock_until(fd, wait_until_ns)) {
            held_by_another_run = true;
            ::close(fd);
            return nullptr;
        }
        // Had after waiting: still the file at the path, or one that took
        // its place while this run waited, whose lock is the one that counts.
        if (still_at(path, st))
            return std::make_unique<FlockFile>(fd, path, st);
        ::close(fd);
    }
}

std::unique_ptr<OsChannel> os_connect(const std::string& host, const std::string& port, int timeout_ms,
                                      std::string& fault)
{
    const int fd = linux_os::tcp_connect(host, port, timeout_ms, fault);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<OsChannel> channel = linux_os::socket_channel(fd);
    if (!channel)
        fault = std::string("could not be set up: ") + std::strerror(errno);
    return channel;
}

std::unique_ptr<QueuedLine> os_open_device(const std::string& path, std::string& fault)
{
    return linux_os::TtyLine::open(path, &fault);
}

}  // namespace hosted
