// A Windows COM port as the line behind a UART: opened for this process
// alone, speed and framing through the DCB, DTR, RTS and break through
// EscapeCommFunction and SetCommBreak, CTS, DSR, RI and DCD from
// GetCommModemStatus, and receive errors from ClearCommError (see
// docs/windows.md for how they are matched to the bytes).
#ifndef QV715_WINDOWS_COM_LINE_H
#define QV715_WINDOWS_COM_LINE_H

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/bus_wait/waiting_line.h"
#include "platform/hosted/comm_errors.h"

namespace win {

// The device name CreateFile takes for a port setting: "COM7" (any case)
// becomes \\.\COM7, which also reaches ports above COM9; anything else is
// used as it is.
std::string com_device_name(const std::string& setting);

class ComLine : public buswait::WaitingLine {
public:
    // nullptr when the name cannot be opened, is no serial port, or is in
    // use; then `why` (when given) says which, for people.
    static std::unique_ptr<ComLine> open(const std::string& device_name, std::string* why = nullptr);
    ~ComLine() override;
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // A read that waits for the first byte (the port's read timeouts); the
    // part of a wait shorter than their 1 ms grain is a plain sleep.
    void wait_for_input(uint64_t max_ns) override;
    // A port with modem lines tells of their changes through no call that
    // waits with a timeout and works on every port (under wine a pty has
    // none, and WaitCommEvent there answers "not supported").
    bool modem_changes_unannounced() const override { return has_modem_lines_; }

private:
    explicit ComLine(HANDLE h);
    void pump();
    // Reads into the queue with the read timeouts for waiting up to `wait_ms`
    // for the first byte (0: return at once with what is there); `before`:
    // errors taken since the last read.
    void read_in(DWORD wait_ms, const hosted::CommErrors& before);
    // ClearCommError: the errors since the last call, and the bytes waiting.
    hosted::CommErrors take_errors(DWORD& waiting_bytes);

    HANDLE handle_;
    bool configured_ = false;
    uint32_t baud_ = 0;
    uint8_t lcr_ = 0;
    int outputs_ = -1;  // UART_MCR_DTR | UART_MCR_RTS as last set; -1 before the first
    bool receiver_had_room_ = true;
    bool has_modem_lines_ = false;
    DWORD read_wait_ms_ = 0;  // of the read timeouts as last set
    hosted::CommErrorMarker marker_;
    std::deque<uart::RxChar> rx_;
};

}  // namespace win

#endif
