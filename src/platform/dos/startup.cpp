// From the entry code to main: the clock's zero, the argument vector from
// the program segment prefix, and the end through DOS with main's result.
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/tick_clock.h"
#include "platform/pc.h"

int main(int argc, char** argv);

// In start.S.
extern "C" void dos_critical_error_handler();
extern "C" void dos_break_handler();

// Set by the linker script at their offsets in the program segment prefix.
extern "C" const uint8_t __psp_command_tail[];
extern "C" const uint16_t __psp_environment_segment[];

namespace {

// The command tail's length byte, as a parent's EXEC call left it; the tail
// itself has room for no more than this.
const int COMMAND_TAIL_LIMIT = 127;

const int PROGRAM_NAME_CAPACITY = 80;
// DOS 3 and later put the program's path after the environment strings.
const uint8_t DOS_WITH_PROGRAM_PATH = 3;
const uint16_t ENVIRONMENT_LIMIT = 0x8000;

char argument_text[dos::COMMAND_TAIL_CAPACITY];
char* argument_vector[dos::MAX_ARGUMENTS + 2];
char program_name[PROGRAM_NAME_CAPACITY];

int dos_major_version()
{
    dos::DosRegisters r{dos::function(dos::DOS_GET_VERSION), 0, 0, 0};
    dos::dos_call(&r);
    return static_cast<int>(r.ax & 0xFF);
}

// The environment is strings ended by an empty one, then a word count of
// further strings (1) and the program's full path.  An empty name when
// any of that is missing.
void find_program_name()
{
    const uint16_t segment = __psp_environment_segment[0];
    if (segment == 0 || dos_major_version() < DOS_WITH_PROGRAM_PATH)
        return;
    uint16_t at = 0;
    while (at < ENVIRONMENT_LIMIT &&
           (dos::far_read8(segment, at) != 0 || dos::far_read8(segment, at + 1) != 0))
        ++at;
    if (at >= ENVIRONMENT_LIMIT || dos::far_read16(segment, static_cast<uint16_t>(at + 2)) != 1)
        return;
    at = static_cast<uint16_t>(at + 4);
    for (int k = 0; k < PROGRAM_NAME_CAPACITY - 1; ++k, ++at) {
        const uint8_t c = dos::far_read8(segment, at);
        if (c == 0)
            break;
        program_name[k] = static_cast<char>(c);
    }
}

void set_vector(uint8_t vector, void (*handler)())
{
    dos::DosRegisters r{dos::function(dos::DOS_SET_VECTOR, vector), 0, 0,
                        dos::near_offset(reinterpret_cast<const void*>(handler))};
    dos::dos_call(&r);
}

}  // namespace

extern "C" [[noreturn]] void dos_start()
{
    set_vector(dos::DOS_CRITICAL_ERROR_VECTOR, dos_critical_error_handler);
    set_vector(dos::DOS_BREAK_VECTOR, dos_break_handler);
    dos::tick_clock_start();
    find_program_name();
    argument_vector[0] = program_name;
    const int tail_length =
        __psp_command_tail[0] < COMMAND_TAIL_LIMIT ? __psp_command_tail[0] : COMMAND_TAIL_LIMIT;
    const int argc =
        1 + dos::split_command_tail(__psp_command_tail + 1, tail_length, argument_text, argument_vector, 1);
    pc::process_exit(main(argc, argument_vector));
}
