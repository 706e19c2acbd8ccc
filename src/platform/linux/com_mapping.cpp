#include "platform/linux/com_mapping.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/hosted/network_line.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/tty_line.h"

namespace linux_os {

namespace {

const char* const DEFAULT_DEVICE_PREFIX = "/dev/ttyS";
const char* const DEFAULT_LOCK_DIR = "/tmp";

// A lock file is a regular file.  Anything else in its place (a FIFO, whose
// open would wait for a writer; a device; a directory) leaves the target
// unusable, and says so.
int regular_or_closed(int fd, const std::string& path, std::string& fault)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fault = path + " could not be opened: " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        fault = path + " is not a regular file";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// The lock file of a TCP target, shared by every user's runs: created for
// all to open where it is missing, never through a link planted in its place,
// and opened without waiting on whatever else may have been planted there.
// -1, with `fault` saying why, when it cannot be.
int open_lock_file(const std::string& path, std::string& fault)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return regular_or_closed(fd, path, fault);
        if (errno != ENOENT)
            break;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);  // whatever the umask of the run that made it
            return fd;
        }
        if (errno != EEXIST)
            break;
        // Another run made it in between: open that one.
    }
    fault = path + " could not be opened: " + std::strerror(errno);
    return -1;
}

std::string lock_dir()
{
    const char* dir = std::getenv("QV715_LOCK_DIR");
    return dir != nullptr && *dir != 0 ? dir : DEFAULT_LOCK_DIR;
}

// No line, and why, when the caller asks.
std::nullptr_t failed(std::string* why, const std::string& text)
{
    if (why != nullptr)
        *why = text;
    return nullptr;
}

// The lock file at `path`, taken without waiting: its descriptor, or -1
// with `why` saying why and `held` set when another run holds it.
int take_lock_file(const std::string& path, std::string* why, bool* held)
{
    std::string fault;
    const int fd = open_lock_file(path, fault);
    if (fd < 0) {
        failed(why, fault);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        failed(why, "in use by another run (" + path + ")");
        if (held != nullptr)
            *held = true;
        return -1;
    }
    return fd;
}

std::unique_ptr<hosted::QueuedLine> open_tcp(const LineTarget& target, std::string* why, bool* held)
{
    // A TCP target is no device the kernel can lock: a lock file named after
    // it does, taken before connecting so that a second run never reaches
    // the peer, and released when the process ends.
    const int lock_fd = take_lock_file(tcp_lock_path(target), why, held);
    if (lock_fd < 0)
        return nullptr;
    std::unique_ptr<hosted::QueuedLine> line = hosted::open_network_line(target, connect_channel, why);
    if (!line) {
        ::close(lock_fd);
        return nullptr;
    }
    line->hold(std::make_unique<FdHold>(lock_fd));
    return line;
}

std::unique_ptr<hosted::QueuedLine> open_tty(const LineTarget& target, std::string* why, bool* held)
{
    // The tty's own lock and exclusive use keep out every other run and
    // program alike: the lock file, taken first, tells that another run has
    // it.  Where the file cannot be made the run goes on without it.
    const std::string lock_path = tty_lock_path(target.path);
    int lock_fd = -1;
    if (!lock_path.empty()) {
        std::string lock_fault;
        bool lock_held = false;
        lock_fd = take_lock_file(lock_path, &lock_fault, &lock_held);
        if (lock_held) {
            if (held != nullptr)
                *held = true;
            return failed(why, target.path + " is " + lock_fault);
        }
    }
    std::unique_ptr<TtyLine> line = TtyLine::open(target.path, why);
    if (lock_fd >= 0) {
        if (line)
            line->hold(std::make_unique<FdHold>(lock_fd));
        else
            ::close(lock_fd);
    }
    return line;
}

}  // namespace

std::optional<LineTarget> com_line_target(int com_number, const char* setting)
{
    return lines::parse_line_target(setting, DEFAULT_DEVICE_PREFIX + std::to_string(com_number - 1));
}

std::string tcp_lock_path(const LineTarget& target)
{
    return lock_dir() + "/" + lines::tcp_lock_name(target);
}

std::string tty_lock_path(const std::string& device_path)
{
    struct stat st {};
    if (::stat(device_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return "";
    return lock_dir() + "/qv715-tty-" + std::to_string(major(st.st_rdev)) + "-" +
        std::to_string(minor(st.st_rdev)) + ".lock";
}

std::string lock_path(const LineTarget& target)
{
    return target.kind == LineTarget::Kind::device ? tty_lock_path(target.path) : tcp_lock_path(target);
}

std::unique_ptr<hosted::QueuedLine> open_line(const LineTarget& target, std::string* why,
                                              bool* held_by_another_run)
{
    if (target.kind != LineTarget::Kind::device)
        return open_tcp(target, why, held_by_another_run);
    return open_tty(target, why, held_by_another_run);
}

}  // namespace linux_os
