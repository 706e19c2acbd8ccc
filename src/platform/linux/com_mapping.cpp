#include "platform/linux/com_mapping.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hosted/network_line.h"
#include "platform/linux/fd_channel.h"
#include "platform/linux/tty_line.h"

namespace linux_os {

namespace {

const char* const DEFAULT_DEVICE_PREFIX = "/dev/ttyS";
const char* const DEFAULT_LOCK_DIR = "/tmp";

// A lock file is a regular file.  Anything else in its place (a FIFO, whose
// open would wait for a writer; a device) leaves the target unusable.
int regular_or_closed(int fd)
{
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock file of a TCP target, shared by every user's runs: created for
// all to open where it is missing, never through a link planted in its place,
// and opened without waiting on whatever else may have been planted there.
int open_lock_file(const std::string& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return regular_or_closed(fd);
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);  // whatever the umask of the run that made it
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another run made it in between: open that one.
    }
    return -1;
}

// No line, and why, when the caller asks.
std::nullptr_t failed(std::string* why, const std::string& text)
{
    if (why != nullptr)
        *why = text;
    return nullptr;
}

std::unique_ptr<hosted::QueuedLine> open_tcp(const LineTarget& target, std::string* why)
{
    // A TCP target is no device the kernel can lock: a lock file named after
    // it does, taken before connecting so that a second run never reaches
    // the peer, and released when the process ends.
    const std::string lock_path = tcp_lock_path(target);
    const int lock_fd = open_lock_file(lock_path);
    if (lock_fd < 0)
        return failed(why, lock_path + " could not be opened: " + std::strerror(errno));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        return failed(why, "in use by another run (" + lock_path + ")");
    }
    std::unique_ptr<hosted::QueuedLine> line = hosted::open_network_line(target, connect_channel, why);
    if (!line) {
        ::close(lock_fd);
        return nullptr;
    }
    line->hold(std::make_unique<FdHold>(lock_fd));
    return line;
}

}  // namespace

std::optional<LineTarget> com_line_target(int com_number, const char* setting)
{
    return lines::parse_line_target(setting, DEFAULT_DEVICE_PREFIX + std::to_string(com_number - 1));
}

std::string tcp_lock_path(const LineTarget& target)
{
    const char* dir = std::getenv("QV715_LOCK_DIR");
    return std::string(dir != nullptr && *dir != 0 ? dir : DEFAULT_LOCK_DIR) + "/" +
        lines::tcp_lock_name(target);
}

std::unique_ptr<hosted::QueuedLine> open_line(const LineTarget& target, std::string* why)
{
    if (target.kind != LineTarget::Kind::device)
        return open_tcp(target, why);
    return TtyLine::open(target.path, why);
}

}  // namespace linux_os
