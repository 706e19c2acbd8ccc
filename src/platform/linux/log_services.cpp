// The exchange log's services on POSIX: the environment and the monotonic
// clock.  (The line faults are the port table's: pc_services.cpp.)
#include <cstdlib>
#include <cstring>

#include "platform/linux/monotonic_time.h"
#include "platform/pc.h"

namespace {

// Taken when the program starts, before main.
const uint64_t program_start_ns = linux_os::monotonic_ns();

}  // namespace

namespace pc {

int environment_value(const char* name, char* value, int capacity)
{
    const char* found = std::getenv(name);
    if (found == nullptr)
        return -1;
    const size_t length = std::strlen(found);
    if (length >= static_cast<size_t>(capacity))
        return -1;
    std::memcpy(value, found, length + 1);
    return static_cast<int>(length);
}

uint32_t elapsed_tenths_ms()
{
    return static_cast<uint32_t>((linux_os::monotonic_ns() - program_start_ns) / 100000u);
}

}  // namespace pc
