// HANDLERS file: checks from inside a program that the start-up answers
// DOS's critical-error and Ctrl-C calls itself, and writes on one line:
//   1. 1 when INT 24h points into this program, else 0;
//   2. 1 when INT 23h points into this program, else 0;
//   3. the action INT 24h returns in AL (3: fail the call);
//   4. 1 once INT 23h has returned (DOS's own handler would end the program).
#include "platform/dos/dos_call.h"
#include "platform/pc.h"
#include "decimal.h"

static uint32_t points_here(uint8_t vector)
{
    uint32_t ax = dos::function(dos::DOS_GET_VECTOR, vector);
    uint32_t bx = 0;
    uint16_t vector_segment = 0;
    uint16_t code_segment = 0;
    asm volatile("int $0x21\n\tmovw %%es, %0\n\tmovw %%cs, %1"
                 : "=r"(vector_segment), "=r"(code_segment), "+a"(ax), "+b"(bx)
                 :
                 : "memory", "cc");
    return vector_segment == code_segment && bx != 0 ? 1 : 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const uint32_t critical_here = points_here(dos::DOS_CRITICAL_ERROR_VECTOR);
    const uint32_t break_here = points_here(dos::DOS_BREAK_VECTOR);
    // A write-protect error on drive A:, as DOS would report it.
    uint32_t ax = 0x0000;
    uint32_t di = 0x0000;
    asm volatile("pushl %%ebp\n\tint $0x24\n\tpopl %%ebp"
                 : "+a"(ax), "+D"(di)
                 :
                 : "memory", "cc", "ebx", "ecx", "edx", "esi");
    const uint32_t action = ax & 0xFF;
    asm volatile("int $0x23" : : : "memory", "cc");
    const uint32_t values[] = {critical_here, break_here, action, 1};
    return write_decimal_line(argv[1], values, 4);
}
