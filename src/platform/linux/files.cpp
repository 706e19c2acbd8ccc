// File services of the current directory on POSIX: raw bytes, no translation.
#include "platform/pc.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

int file_remove(const char* name) { return ::unlink(name) == 0 ? 0 : -1; }

namespace {

// Only a regular file is ever used.  A FIFO, a device or a socket in its
// place is never opened (an open of a FIFO waits for the other end, and an
// open of a serial device raises its lines); `st` is what stat found there.
bool is_regular(const struct stat& st) { return S_ISREG(st.st_mode); }

// Opens without waiting, makes sure that what was opened is still a regular
// file, and then gives the descriptor ordinary blocking reads and writes.
int open_regular(const char* name, int flags)
{
    const int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !is_regular(st) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int file_create_new(const char* name)
{
    // O_EXCL: a link in the name's place counts as a file there.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    return errno == EEXIST ? FILE_EXISTS : -1;
}

int file_create(const char* name)
{
    struct stat st {};
    if (::lstat(name, &st) == 0 && !is_regular(st))
        return -1;  // a link, a FIFO, a device: never opened
    return open_regular(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
}

int file_open_read(const char* name)
{
    struct stat st {};
    if (::stat(name, &st) != 0 || !is_regular(st))
        return -1;
    return open_regular(name, O_RDONLY);
}

int file_read(int handle, uint8_t* buffer, int count)
{
    for (;;) {
        const ssize_t n = ::read(handle, buffer, static_cast<size_t>(count));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

int file_write(int handle, const uint8_t* bytes, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

void file_close(int handle) { ::close(handle); }

}  // namespace pc
