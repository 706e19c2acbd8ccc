// Bytes and double words outside the program's own segment (the BIOS data
// area, the environment block), reached through FS, which the compiled code
// never uses.
#ifndef QV715_PLATFORM_DOS_FAR_MEMORY_H
#define QV715_PLATFORM_DOS_FAR_MEMORY_H

#include <stdint.h>

namespace dos {

inline uint8_t far_read8(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t far_read16(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

// One 32-bit access, so that an interrupt cannot fall between its halves.
inline uint32_t far_read32(uint16_t segment, uint16_t offset)
{
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline void far_write8(uint16_t segment, uint16_t offset, uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

inline void far_write32(uint16_t segment, uint16_t offset, uint32_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

// The BIOS data area and the fields of it that the program uses.
const uint16_t BIOS_DATA_SEGMENT = 0x0040;
const uint16_t BIOS_TICK_COUNT = 0x006C;     // double word, IRQ 0 ticks since midnight
const uint16_t BIOS_MIDNIGHT_FLAG = 0x0070;  // byte, set when the count passes midnight

// The processor's interrupt flag, saved and restored around short sections
// that must not be split by an interrupt, whatever the caller's state.
inline uint32_t save_flags_and_disable()
{
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

inline void restore_flags(uint32_t flags)
{
    asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
}

}  // namespace dos

#endif
