/*
 * Fetches the system's message for a code and trims its tail.
 */
#include "platform/windows/system_error.h"

namespace win {

std::string system_error_text(DWORD code)
{
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, sizeof text, nullptr);
    // Shortens n only; a message trimmed to nothing also gets the number.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    return n > 0 ? std::string(text, n) : "error " + std::to_string(code);
}

}  // namespace win
