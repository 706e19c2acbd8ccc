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

namespace {

// Readers may look while a file is being written, as on POSIX.
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A link (symbolic link, junction) is opened as itself, never followed.
const DWORD NO_FOLLOW = FILE_FLAG_OPEN_REPARSE_POINT;

// Only a regular file is ever used: a device (NUL, CON, a COM port), a pipe
// or a link in the name's place is closed again unread and unwritten.
HANDLE regular_or_closed(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

int file_create_new(const char* name)
{
    HANDLE h = CreateFileA(name, GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | NO_FOLLOW, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? FILE_EXISTS : -1;
    }
    return keep(regular_or_closed(h));
}

int file_create(const char* name)
{
    // Looked at before it is opened: an open for writing would empty a file
    // that a link points to, and reach a device of that name.
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return -1;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | NO_FOLLOW, nullptr);
    h = regular_or_closed(h);
    // Emptied only once it is known to be a regular file.
    if (h != INVALID_HANDLE_VALUE && !SetEndOfFile(h)) {
        CloseHandle(h);
        return -1;
    }
    return keep(h);
}

int file_open_read(const char* name)
{
    return keep(regular_or_closed(
        CreateFileA(name, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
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
