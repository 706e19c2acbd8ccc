// The exchange log's services on Windows: the process environment and the
// performance counter.  (The line faults are the port table's:
// pc_services.cpp.)
#include <windows.h>

#include "platform/pc.h"
#include "platform/windows/performance_time.h"

namespace {

const uint64_t NS_PER_TENTH_MS = 100000u;

// Taken when the program starts, before main.
const uint64_t program_start_ns = win::performance_ns();

}  // namespace

namespace pc {

int environment_value(const char* name, char* value, int capacity)
{
    if (capacity <= 0)
        return -1;
    // The length without the terminator when it fits; the room it would
    // need (terminator included) when it does not; 0 when unset, or set empty.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, value, static_cast<DWORD>(capacity));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return -1;
    if (n >= static_cast<DWORD>(capacity))
        return -1;
    value[n] = 0;
    return static_cast<int>(n);
}

uint32_t elapsed_tenths_ms()
{
    return static_cast<uint32_t>((win::performance_ns() - program_start_ns) / NS_PER_TENTH_MS);
}

}  // namespace pc
