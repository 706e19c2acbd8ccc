// The system's own text for an error code, for people (the exchange log).
#ifndef QV715_WINDOWS_SYSTEM_ERROR_H
#define QV715_WINDOWS_SYSTEM_ERROR_H

#include <windows.h>

#include <string>

namespace win {

// One line, without the trailing full stop and line end the system adds;
// "error N" where the system has no text.
std::string system_error_text(DWORD code);

}  // namespace win

#endif
