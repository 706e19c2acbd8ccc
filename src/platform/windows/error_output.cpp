#include "platform/hosted/error_output.h"

#include <windows.h>

namespace hosted {

// A console; a redirection to a file, a pipe or the null device is none.
bool os_error_output_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace hosted
