#include "platform/pc.h"

#include <cstdlib>

// The driver's arguments are taken as typed: no wildcard expansion by the C
// runtime ("?" is an argument of its own, not a pattern).
extern "C" {
int _dowildcard = 0;
}

namespace pc {

// Through the C runtime's exit, so that the lines close in order.
void process_exit(int status) { std::exit(status); }

}  // namespace pc
