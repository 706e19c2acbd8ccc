// A Windows COM port as the line behind a UART: opened for this process
// alone, speed and framing through the DCB, DTR, RTS and break through
// EscapeCommFunction and SetCommBreak, CTS, DSR, RI and DCD from
// GetCommModemStatus, and receive errors from ClearCommError (see
// docs/windows.md for how they are matched to the bytes).
#ifndef QV715_WINDOWS_COM_LINE_H
#define QV715_WINDOWS_COM_LINE_H

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win_comm/comm_errors.h"
#include "platform/hosted/queued_line.h"

namespace win {

// The device name CreateFile takes for a port setting: "COM7" (any case)
// becomes \\.\COM7, which also reaches ports above COM9; anything else is
// used as it is.
std::string com_device_name(const std::string& setting);

// The COM port as an OS channel (platform/hosted/os_channel.h): reads that
// take the port's receive errors with them (ClearCommError), and a wait that
// is a read waiting for the first byte (the port's read timeouts; the part
// of a wait shorter than their 1 ms grain is a plain sleep).
class ComChannel : public hosted::OsChannel {
public:
    explicit ComChannel(HANDLE h) : handle_(h) {}
    ~ComChannel() override;
    ComChannel(const ComChannel&) = delete;
    ComChannel& operator=(const ComChannel&) = delete;

    Io read_some(uint8_t* buffer, size_t size, size_t& count) override;
    Io write_some(const uint8_t* bytes, size_t size, size_t& count) override;
    Ready wait_until(uint64_t deadline_ns, bool want_output) override;

    // The errors that came with what was read since the last call (with
    // nothing read: errors for the next character), and clears them.
    win_comm::CommErrors take_read_errors();
    HANDLE handle() const { return handle_; }

private:
    // ClearCommError: the errors since the last call, added to errors_, and
    // the bytes waiting.
    DWORD take_errors();
    // Reads into the stash with the read timeouts for waiting up to
    // `wait_ms` for the first byte (0: return at once with what is there).
    void read_into_stash(DWORD wait_ms);

    HANDLE handle_;
    DWORD read_wait_ms_ = 0;  // of the read timeouts as last set
    win_comm::CommErrors errors_;
    static constexpr size_t READ_CHUNK = 4096;
    uint8_t stash_[READ_CHUNK];
    size_t stashed_ = 0;
};

class ComLine : public hosted::QueuedLine {
public:
    // nullptr when the name cannot be opened, is no serial port, or is in
    // use; then `why` (when given) says which, for people.
    static std::unique_ptr<ComLine> open(const std::string& device_name, std::string* why = nullptr);
    ~ComLine() override;

    void configure(uint32_t baud, uint8_t lcr) override;
    void set_modem_outputs(uint8_t mcr) override;
    void transmit(uint64_t now_ns, uint8_t byte) override;
    uint8_t modem_inputs(uint64_t now_ns) override;
    // A port with modem lines tells of their changes through no call that
    // waits with a timeout and works on every port (under wine a pty has
    // none, and WaitCommEvent there answers "not supported").
    bool modem_changes_unannounced() const override { return has_modem_lines_; }
    bool has_modem_lines() const override { return has_modem_lines_; }

private:
    explicit ComLine(HANDLE h);
    void decode(const uint8_t* bytes, size_t count) override;
    void nothing_arrived() override;

    ComChannel* channel_;  // owned by the base
    HANDLE handle_;
    bool configured_ = false;
    uint32_t baud_ = 0;
    uint8_t lcr_ = 0;
    int outputs_ = -1;  // UART_MCR_DTR | UART_MCR_RTS as last set; -1 before the first
    bool has_modem_lines_ = false;
    win_comm::CommErrorMarker marker_;
};

}  // namespace win

#endif
