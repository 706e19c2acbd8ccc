// A serial device node as the line behind a COM port: raw mode, the speed and
// framing that the driver programs, DTR and RTS driven from the modem control
// register, CTS, DSR, RI and DCD read back from the port, and receive errors
// (parity, framing, break) recovered from the tty's parity marks.
#ifndef QV715_LINUX_TTY_LINE_H
#define QV715_LINUX_TTY_LINE_H

#include <memory>
#include <string>
#include <termios.h>

#include "platform/hosted/queued_line.h"
#include "platform/linux/modem_watch.h"
#include "platform/linux/parity_marks.h"

namespace linux_os {

// The name (no folder) of the lock file of the tty with these device
// numbers, written in decimal: one for every name of the same device, the
// file a run holds and the port list looks for.
std::string tty_lock_name(const std::string& major_number, const std::string& minor_number);

// Word length, stop bits and parity of a line control register value in the
// termios control flags; the rest of them stay as they are.
void apply_framing(uint8_t lcr, termios& t);

class TtyLine : public hosted::QueuedLine {
public:
    // nullptr when the path cannot be opened, is not a tty, is a serial port
    // node with no UART behind it, or is in use by another run.
    // `why`, when given, gets the reason of a failure, for the exchange log.
    static std::unique_ptr<TtyLine> open(const std::string& path, std::string* why = nullptr);
    ~TtyLine() override;

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // A serial port's modem inputs change with no event on the descriptor,
    // unless a modem watch tells of them; a pty has none that could.
    bool modem_changes_unannounced() const override
    {
        return has_modem_lines_ && !(watch_ && watch_->working());
    }
    bool has_modem_lines() const override { return has_modem_lines_; }

private:
    explicit TtyLine(int fd);
    void decode(const uint8_t* bytes, size_t count) override;
    void note_counted_overruns();
    int fd() const { return fd_; }

    int fd_;  // owned by the channel

    ParityMarkDecoder marks_;
    bool exclusive_ = false;  // TIOCEXCL set by this run, to be undone
    bool configured_ = false;
    uint32_t baud_ = 0;
    uint8_t lcr_ = 0;
    int outputs_ = -1;  // TIOCM_DTR | TIOCM_RTS as last set; -1 before the first
    bool have_counters_ = true;
    bool has_modem_lines_ = false;
    unsigned long overruns_seen_ = 0;
    std::unique_ptr<ModemWatch> watch_;
};

}  // namespace linux_os

#endif
