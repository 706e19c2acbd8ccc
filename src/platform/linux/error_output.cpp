/*
 * Asks isatty whether standard error is a terminal.
 */
#include "platform/hosted/error_output.h"

#include <unistd.h>

namespace hosted {

bool os_error_output_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace hosted
