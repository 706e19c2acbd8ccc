// File services through the DOS handle functions: raw bytes, no translation.
#include "platform/dos/dos_call.h"
#include "platform/pc.h"

namespace pc {

using dos::dos_call;
using dos::DosRegisters;
using dos::function;
using dos::near_offset;

int file_remove(const char* name)
{
    DosRegisters r{function(dos::DOS_DELETE), 0, 0, near_offset(name)};
    return dos_call(&r) ? 0 : -1;
}

int file_create_new(const char* name)
{
    DosRegisters r{function(dos::DOS_CREATE_NEW), 0, dos::DOS_NORMAL_FILE, near_offset(name)};
    if (dos_call(&r))
        return static_cast<int>(r.ax & 0xFFFF);
    // On failure AX holds the DOS error code: 0x50 alone gives FILE_EXISTS, any other -1.
    return (r.ax & 0xFFFF) == dos::DOS_ERROR_FILE_EXISTS ? FILE_EXISTS : -1;
}

// A file that already has this name is cut to zero length, where file_create_new refuses.
int file_create(const char* name)
{
    DosRegisters r{function(dos::DOS_CREATE), 0, dos::DOS_NORMAL_FILE, near_offset(name)};
    return dos_call(&r) ? static_cast<int>(r.ax & 0xFFFF) : -1;
}

int file_open_read(const char* name)
{
    DosRegisters r{function(dos::DOS_OPEN, dos::DOS_OPEN_READ_ONLY), 0, 0, near_offset(name)};
    return dos_call(&r) ? static_cast<int>(r.ax & 0xFFFF) : -1;
}

// Gives the number of bytes read, which may be less than `count`, and 0 at the end of the file.
// DOS takes the count from CX, so it must stay below 65536.
int file_read(int handle, uint8_t* buffer, int count)
{
    DosRegisters r{function(dos::DOS_READ), static_cast<uint32_t>(handle), static_cast<uint32_t>(count),
                   near_offset(buffer)};
    return dos_call(&r) ? static_cast<int>(r.ax & 0xFFFF) : -1;
}

// A full disk is no failure to DOS: the result is then smaller than `count`, so the caller must
// compare the two.
int file_write(int handle, const uint8_t* bytes, int count)
{
    DosRegisters r{function(dos::DOS_WRITE), static_cast<uint32_t>(handle), static_cast<uint32_t>(count),
                   near_offset(bytes)};
    return dos_call(&r) ? static_cast<int>(r.ax & 0xFFFF) : -1;
}

void file_close(int handle)
{
    // A failed close is not reported.
    DosRegisters r{function(dos::DOS_CLOSE), static_cast<uint32_t>(handle), 0, 0};
    dos_call(&r);
}

}  // namespace pc
