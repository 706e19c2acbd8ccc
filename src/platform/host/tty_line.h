// A serial device node as the line behind a COM port: raw mode, the speed and
// framing that the driver programs, DTR and RTS driven from the modem control
// register, CTS, DSR, RI and DCD read back from the port, and receive errors
// (parity, framing, break) recovered from the tty's parity marks.
#ifndef QV715_HOST_TTY_LINE_H
#define QV715_HOST_TTY_LINE_H

#include <memory>
#include <string>
#include <termios.h>

#include "platform/host/buffered_line.h"
#include "platform/host/parity_marks.h"

namespace host {

// Word length, stop bits and parity of a line control register value in the
// termios control flags; the rest of them stay as they are.
void apply_framing(uint8_t lcr, termios& t);

class TtyLine : public BufferedLine {
public:
    // nullptr when the path cannot be opened, is not a tty, is a serial port
    // node with no UART behind it, or is in use by another run.
    static std::unique_ptr<TtyLine> open(const std::string& path);
    ~TtyLine() override;

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // A serial port's modem inputs change with no event on the descriptor;
    // a pty has none that could.
    bool modem_changes_unannounced() const override { return has_modem_lines_; }

private:
    explicit TtyLine(int fd);
    void decode(const uint8_t* bytes, size_t count) override;
    bool zero_read_is_end() const override { return false; }
    void note_counted_overruns();

    ParityMarkDecoder marks_;
    bool exclusive_ = false;  // TIOCEXCL set by this run, to be undone
    bool configured_ = false;
    uint32_t baud_ = 0;
    uint8_t lcr_ = 0;
    int outputs_ = -1;  // TIOCM_DTR | TIOCM_RTS as last set; -1 before the first
    bool have_counters_ = true;
    bool has_modem_lines_ = false;
    unsigned long overruns_seen_ = 0;
};

}  // namespace host

#endif
