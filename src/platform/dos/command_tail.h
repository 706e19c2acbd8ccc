// The command line of a DOS program, as its C runtime splits it.
#ifndef QV715_PLATFORM_DOS_COMMAND_TAIL_H
#define QV715_PLATFORM_DOS_COMMAND_TAIL_H

#include <stdint.h>

namespace dos {

// The command tail of the program segment prefix holds at most 127
// characters, so it never splits into more than this many arguments.
const int MAX_ARGUMENTS = 64;
const int COMMAND_TAIL_CAPACITY = 128;

// Splits `length` bytes of command tail (ended early by a CR) into
// zero-terminated arguments stored in `text` (COMMAND_TAIL_CAPACITY bytes),
// and puts a pointer to each at argv[first], argv[first + 1], ...  Blanks
// and tabs separate arguments; a double quote starts or ends a quoted part,
// in which blanks and tabs are kept, and is itself dropped.  Returns the
// number of arguments found.
int split_command_tail(const uint8_t* tail, int length, char* text, char** argv, int first);

}  // namespace dos

#endif
