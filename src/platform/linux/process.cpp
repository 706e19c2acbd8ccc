/*
 * Ends the process through std::exit, so atexit handlers and static destructors run.
 */
#include "platform/pc.h"

#include <cstdlib>

namespace pc {

void process_exit(int status) { std::exit(status); }

}  // namespace pc
