// A line the hosted bus can sleep on: besides what the UART model asks of
// it, it can block until something arrives, and it tells whether it has
// modem inputs and whether they can change without anything arriving to say
// so.
#ifndef QV715_BUS_WAIT_WAITING_LINE_H
#define QV715_BUS_WAIT_WAITING_LINE_H

#include <cstdint>

#include "platform/uart16550/serial_line.h"

namespace buswait {

class WaitingLine : public uart::SerialLine {
public:
    // Blocks for up to max_ns, less when input, room for pending output or a
    // hang-up comes, and not at all when a character waits for a receiver
    // that has room.  What arrived is read in before it returns.
    virtual void wait_for_input(uint64_t max_ns) = 0;

    // Whether the modem inputs can change with nothing arriving to tell: a
    // wait on such a line must be short to see a change in time.
    virtual bool modem_changes_unannounced() const = 0;

    // Whether the far end's modem inputs are read from the port itself (a
    // serial port), however their changes are learnt of; not on a pty, and
    // not on a network line, whose peer reports them.
    virtual bool has_modem_lines() const { return false; }
};

}  // namespace buswait

#endif
