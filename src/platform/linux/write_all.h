// Writing to a file descriptor in full, as the console needs it.
#ifndef QV715_LINUX_WRITE_ALL_H
#define QV715_LINUX_WRITE_ALL_H

#include <cstddef>

namespace linux_os {

// Writes all `count` bytes, again after a signal interrupts; gives up
// silently on an error, as nothing sensible can be done about a console that
// fails.  Async-signal-safe, so signal handlers can use it.
void write_all(int fd, const void* data, size_t count);

}  // namespace linux_os

#endif
