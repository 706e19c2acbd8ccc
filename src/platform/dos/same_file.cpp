// Which names lead to one file, for the exchange log, which must never be
// written over a file the run reads or writes: the names as DOS makes them
// canonical (canonical_name.h).
#include "platform/dos/canonical_name.h"
#include "platform/dos/dos_call.h"
#include "platform/pc.h"

namespace {

using dos::near_offset;

const uint8_t DOS_CURRENT_DRIVE = 0x19;
const uint8_t DOS_CURRENT_DIRECTORY = 0x47;
const uint8_t DOS_TRUENAME = 0x60;

// INT 21h with DS:SI and ES:DI at the program's own data.
int dos_call_with_buffers(uint8_t ah, uint32_t dx, const void* si, void* di)
{
    bool failed;
    uint32_t ax = dos::function(ah);
    uint32_t s = near_offset(si);
    uint32_t d = near_offset(di);
    asm volatile("push %%ds\n\tpop %%es\n\tint $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+d"(dx), "+S"(s), "+D"(d)
                 :
                 : "memory");
    return !failed;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '/' ? '\\' : c; }

}  // namespace

void dos::canonical_name(const char* name, char* out)
{
    out[0] = 0;
    // A DOS before 3 knows no TRUENAME and leaves the buffer as it was.
    if (!dos_call_with_buffers(DOS_TRUENAME, 0, name, out) || out[0] == 0)
        name_made_absolute(name, out);
}

void dos::name_made_absolute(const char* name, char* out)
{
    char* p = out;
    uint8_t drive;
    if (name[0] != 0 && name[1] == ':') {
        drive = static_cast<uint8_t>(upper(name[0]) - 'A');
        name += 2;
    } else {
        dos::DosRegisters r{dos::function(DOS_CURRENT_DRIVE), 0, 0, 0};
        dos::dos_call(&r);
        drive = static_cast<uint8_t>(r.ax);
    }
    *p++ = static_cast<char>('A' + drive);
    *p++ = ':';
    if (*name != '\\' && *name != '/') {
        *p++ = '\\';
        *p = 0;
        dos_call_with_buffers(DOS_CURRENT_DIRECTORY, drive + 1u, p, p);
        while (*p != 0)
            ++p;
        if (p[-1] != '\\')
            *p++ = '\\';
    }
    do
        *p++ = upper(*name);
    while (*name++ != 0);
}

namespace pc {

bool same_file(const char* name, const char* other)
{
    char a[dos::CANONICAL_CAPACITY];
    char b[dos::CANONICAL_CAPACITY];
    dos::canonical_name(name, a);
    dos::canonical_name(other, b);
    int k = 0;
    while (a[k] != 0 && a[k] == b[k])
        ++k;
    return a[k] == b[k];
}

// The DOS lines are the machine's own ports: no lock files.
const char* line_lock_file(int) { return nullptr; }

const char* line_end_note(int) { return nullptr; }

}  // namespace pc
