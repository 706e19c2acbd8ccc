// The memory functions that the compiler may call on its own.  Written with
// the string instructions: a plain loop here could be turned back into a
// call of the very function it implements.  Everything lies in the one
// segment, ES = DS, and the direction flag is clear.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memset(void* destination, int value, size_t count)
{
    void* d = destination;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count)
{
    void* d = destination;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count)
{
    if (destination <= source || count == 0)
        return memcpy(destination, source, count);
    // Overlapping with the source below: copy from the end down.
    void* d = static_cast<uint8_t*>(destination) + count - 1;
    const void* s = static_cast<const uint8_t*>(source) + count - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t k = 0; k < count; ++k)
        if (p[k] != q[k])
            return p[k] < q[k] ? -1 : 1;
    return 0;
}
}
