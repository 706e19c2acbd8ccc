// File services of the current directory on POSIX: raw bytes, no translation.
#include "platform/pc.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pc {

int file_remove(const char* name) { return ::unlink(name) == 0 ? 0 : -1; }

// An existing file of this name loses its contents at the open, before anything is written; the
// process's umask trims the 0666 of a new one.
int file_create(const char* name)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : fd;
}

int file_open_read(const char* name)
{
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

// One successful read is enough, so the result may be less than `count`; 0 means end of file.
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
        // A short write goes on where it stopped: 4 of 10 bytes taken leaves 6 from `bytes + 4`.
        const ssize_t n = ::write(handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes written by earlier rounds stay in the file.
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

void file_close(int handle) { ::close(handle); }

}  // namespace pc
