// INT 21h, the DOS function call, for the handle functions: AH the function,
// the other registers as each function wants them; carry set on failure.
#ifndef QV715_PLATFORM_DOS_DOS_CALL_H
#define QV715_PLATFORM_DOS_DOS_CALL_H

#include <stdint.h>

namespace dos {

struct DosRegisters {
    uint32_t ax, bx, cx, dx;
};

// 1 when DOS reports success; the registers then hold what it returned.
inline int dos_call(DosRegisters* r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx)
                 :
                 : "memory");
    return !failed;
}

// DS:DX is the program's own segment: a near pointer is its offset.
inline uint32_t near_offset(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) & 0xFFFF;
}

const uint8_t DOS_CREATE = 0x3C;
const uint8_t DOS_OPEN = 0x3D;
const uint8_t DOS_CLOSE = 0x3E;
const uint8_t DOS_READ = 0x3F;
const uint8_t DOS_WRITE = 0x40;
const uint8_t DOS_DELETE = 0x41;
const uint8_t DOS_GET_VERSION = 0x30;
const uint8_t DOS_EXIT = 0x4C;
const uint8_t DOS_CREATE_NEW = 0x5B;  // DOS 3 and later: fails where the file exists
const uint8_t DOS_SET_VECTOR = 0x25;
const uint8_t DOS_GET_VECTOR = 0x35;

const uint8_t DOS_BREAK_VECTOR = 0x23;
const uint8_t DOS_CRITICAL_ERROR_VECTOR = 0x24;

const uint8_t DOS_OPEN_READ_ONLY = 0x00;
const uint16_t DOS_ERROR_FILE_EXISTS = 0x50;
const uint16_t DOS_NORMAL_FILE = 0x0000;
const uint16_t DOS_STANDARD_OUTPUT = 1;

inline uint32_t function(uint8_t ah, uint8_t al = 0) { return static_cast<uint32_t>(ah) << 8 | al; }

}  // namespace dos

#endif
