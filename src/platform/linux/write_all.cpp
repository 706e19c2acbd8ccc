/*
 * Loops over write(), moving pointer and count on together, so that a short write resumes at the
 * first byte not yet taken.
 */
#include "platform/linux/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace linux_os {

void write_all(int fd, const void* data, size_t count)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace linux_os
