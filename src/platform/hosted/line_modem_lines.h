// Whether the line behind a COM port, once opened, can show its modem
// inputs: a tty or COM port whose modem calls work can, a pty cannot; a
// network line shows what its far end reports, which is all that can be
// known of it here.
#ifndef QV715_HOSTED_LINE_MODEM_LINES_H
#define QV715_HOSTED_LINE_MODEM_LINES_H

namespace hosted {

enum class ModemLines { shown, not_shown, as_reported, no_line };

// For COM(port_index + 1), after the first access to its registers.
ModemLines com_line_modem_lines(int port_index);

}  // namespace hosted

#endif
