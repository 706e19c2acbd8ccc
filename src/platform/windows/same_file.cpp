// Which names lead to one file, for the exchange log, which must never be
// written over a file the run reads or writes.
#include <windows.h>

#include <string>

#include "platform/pc.h"

namespace {

// Opened for no access at all, only to ask which file it is: no other
// program's share mode keeps this out, and nothing is changed.
bool identity_of(const char* name, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return known;
}

// The name made absolute, "." and ".." taken out; empty when it cannot be.
std::string full_name(const char* name)
{
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

// A name in the device namespace, as GetFullPathNameA gives COM1 or NUL.
bool is_device(const std::string& full) { return full.compare(0, 4, "\\\\.\\") == 0; }

}  // namespace

namespace pc {

bool same_file(const char* name, const char* other)
{
    const std::string full_a = full_name(name);
    const std::string full_b = full_name(other);
    if (full_a.empty() || full_b.empty())
        return false;
    // A device (COM1, NUL, a pipe) is never opened here, not even to ask
    // which it is: an open may reach the hardware.
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!is_device(full_a) && !is_device(full_b) && identity_of(full_a.c_str(), a) &&
        identity_of(full_b.c_str(), b))
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
            a.nFileIndexLow == b.nFileIndexLow;
    // One of them is not there (yet), or is a device: compared by name, as
    // the system compares names, without regard to case.
    return lstrcmpiA(full_a.c_str(), full_b.c_str()) == 0;
}

}  // namespace pc
