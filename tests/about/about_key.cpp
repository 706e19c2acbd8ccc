// ABOUTKEY, a DOS helper of the about screen's test, working the BIOS
// keyboard buffer as the keyboard would:
//   ABOUTKEY X   puts the key x into the buffer, as if typed
//   ABOUTKEY C   puts Ctrl-C into the buffer
//   ABOUTKEY N   writes EMPTY or WAITING to standard output: whether a key
//                is left in the buffer
// The exit status is 1 for a bad argument, 2 when the buffer is full.
#include "platform/pc.h"

namespace {

const uint8_t KEYBOARD_STORE = 0x05;  // CH scan code, CL character
const uint8_t KEYBOARD_PEEK = 0x01;   // ZF set: no key waiting

const uint16_t KEY_X = 0x2D78;       // scan code 2Dh, 'x'
const uint16_t KEY_CTRL_C = 0x2E03;  // scan code 2Eh, ETX

int store(uint16_t key)
{
    uint32_t ax = static_cast<uint32_t>(KEYBOARD_STORE) << 8;
    uint32_t cx = key;
    asm volatile("int $0x16" : "+a"(ax), "+c"(cx) : : "memory", "cc");
    return (ax & 0xFF) == 0 ? 0 : 2;
}

bool key_waiting()
{
    uint32_t ax = static_cast<uint32_t>(KEYBOARD_PEEK) << 8;
    bool none;
    asm volatile("int $0x16" : "=@ccz"(none), "+a"(ax) : : "memory");
    return !none;
}

void say(const char* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    pc::console_write(reinterpret_cast<const uint8_t*>(text), n);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == 0 || argv[1][1] != 0)
        return 1;
    switch (argv[1][0]) {
    case 'X':
        return store(KEY_X);
    case 'C':
        return store(KEY_CTRL_C);
    case 'N':
        say(key_waiting() ? "WAITING" : "EMPTY");
        return 0;
    default:
        return 1;
    }
}
