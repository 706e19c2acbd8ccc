// File services of the current directory through the Win32 API: raw bytes,
// no translation.  The handles the driver sees are small numbers into a
// table of the process's open files.
#include "platform/pc.h"

#include <windows.h>

namespace pc {

namespace {

// The driver has at most the command file and the status file open at once.
const int MAX_OPEN_FILES = 8;
HANDLE open_files[MAX_OPEN_FILES] = {};

int keep(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    for (int n = 0; n < MAX_OPEN_FILES; ++n) {
        if (open_files[n] == nullptr) {
            open_files[n] = h;
            return n;
        }
    }
    CloseHandle(h);
    return -1;
}

HANDLE handle_of(int handle) { return handle >= 0 && handle < MAX_OPEN_FILES ? open_files[handle] : nullptr; }

}  // namespace

int file_remove(const char* name) { return DeleteFileA(name) ? 0 : -1; }

int file_create(const char* name)
{
    // Readers may look while it is being written, as on POSIX.
    return keep(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int file_open_read(const char* name)
{
    return keep(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int file_read(int handle, uint8_t* buffer, int count)
{
    HANDLE h = handle_of(handle);
    DWORD n = 0;
    if (h == nullptr || count < 0 || !ReadFile(h, buffer, static_cast<DWORD>(count), &n, nullptr))
        return -1;
    return static_cast<int>(n);
}

int file_write(int handle, const uint8_t* bytes, int count)
{
    HANDLE h = handle_of(handle);
    if (h == nullptr || count < 0)
        return -1;
    int done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(h, bytes + done, static_cast<DWORD>(count - done), &n, nullptr) || n == 0)
            return -1;
        done += static_cast<int>(n);
    }
    return done;
}

void file_close(int handle)
{
    HANDLE h = handle_of(handle);
    if (h == nullptr)
        return;
    CloseHandle(h);
    open_files[handle] = nullptr;
}

}  // namespace pc
