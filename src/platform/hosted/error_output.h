// Whether the process's standard error is a terminal a person reads: the
// one service the hosted entry asks of the OS shell before the driver runs.
#ifndef QV715_HOSTED_ERROR_OUTPUT_H
#define QV715_HOSTED_ERROR_OUTPUT_H

namespace hosted {

bool os_error_output_is_terminal();

}  // namespace hosted

#endif
