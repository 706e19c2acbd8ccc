#include "platform/windows/com_line.h"

#include <algorithm>
#include <cctype>

#include "hw/uart_regs.h"
#include "platform/windows/performance_time.h"
#include "platform/windows/system_error.h"

namespace win {

namespace {

const uint64_t NS_PER_MS = 1000000u;
// The gap after a byte that ends a waiting read: the bytes that follow at
// once come with it, and the first is handed on within a millisecond.
const DWORD READ_GAP_MS = 1;
const BYTE SHORTEST_WORD = 5;

bool is_com_name(const std::string& s)
{
    if (s.size() < 4 || s.size() > 6)
        return false;
    for (size_t n = 0; n < 3; ++n)
        if (std::toupper(static_cast<unsigned char>(s[n])) != "COM"[n])
            return false;
    for (size_t n = 3; n < s.size(); ++n)
        if (!std::isdigit(static_cast<unsigned char>(s[n])))
            return false;
    return true;
}

BYTE parity_of(uint8_t lcr)
{
    if (!(lcr & UART_LCR_PARITY))
        return NOPARITY;
    // Stick parity: mark when "even" is clear, space when it is set.
    if (lcr & UART_LCR_SPAR)
        return (lcr & UART_LCR_EPAR) ? SPACEPARITY : MARKPARITY;
    return (lcr & UART_LCR_EPAR) ? EVENPARITY : ODDPARITY;
}

BYTE stop_bits_of(uint8_t lcr)
{
    if (!(lcr & UART_LCR_STOP))
        return ONESTOPBIT;
    return (lcr & UART_LCR_WLEN_MASK) == 0 ? ONE5STOPBITS : TWOSTOPBITS;
}

}  // namespace

std::string com_device_name(const std::string& setting)
{
    return is_com_name(setting) ? "\\\\.\\" + setting : setting;
}

std::unique_ptr<ComLine> ComLine::open(const std::string& device_name, std::string* why)
{
    const auto failed = [&](const std::string& text) {
        if (why != nullptr)
            *why = device_name + " " + text;
        return nullptr;
    };
    const auto failed_with_error = [&](const char* what) {
        return failed(what + system_error_text(GetLastError()));
    };
    // Share mode 0: a second run (or any other program) cannot open the port
    // while this run has it.
    HANDLE h =
        CreateFileA(device_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Another program holding the port is refused access, not told of sharing.
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return failed("is in use by another run or program");
        return failed("could not be opened: " + system_error_text(error));
    }
    std::unique_ptr<ComLine> line(new ComLine(h));  // closes h on every early return
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return failed("is not a serial port");  // a file or another device
    // Raw bytes, no flow control of the port's own: the driver watches CTS
    // and drives RTS itself.
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb))
        return failed_with_error("could not be set up: ");
    // Reads return at once with what is there: the UART model polls.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(h, &timeouts))
        return failed_with_error("could not be set up: ");
    // A UART starts with an empty receiver and no errors pending.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    DWORD errors = 0;
    ClearCommError(h, &errors, nullptr);
    line->set_modem_outputs(0);
    DWORD lines = 0;
    line->has_modem_lines_ = GetCommModemStatus(h, &lines) != 0;
    return line;
}

ComLine::ComLine(HANDLE h) : QueuedLine(std::make_unique<ComChannel>(h), false), handle_(h)
{
    channel_ = static_cast<ComChannel*>(&channel());
}

// The channel closes the handle after this.
ComLine::~ComLine()
{
    if (lcr_ & UART_LCR_SBC)
        ClearCommBreak(handle_);
}

void ComLine::configure(uint32_t baud, uint8_t lcr)
{
    const uint8_t framing = static_cast<uint8_t>(lcr & ~UART_LCR_SBC);
    const uint8_t old_framing = static_cast<uint8_t>(lcr_ & ~UART_LCR_SBC);
    if (!configured_ || baud != baud_ || framing != old_framing) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (GetCommState(handle_, &dcb)) {
            dcb.BaudRate = baud;
            dcb.ByteSize = static_cast<BYTE>(SHORTEST_WORD + (lcr & UART_LCR_WLEN_MASK));
            dcb.Parity = parity_of(lcr);
            dcb.StopBits = stop_bits_of(lcr);
            SetCommState(handle_, &dcb);
        }
    }
    const bool brk = (lcr & UART_LCR_SBC) != 0;
    if (!configured_ || brk != ((lcr_ & UART_LCR_SBC) != 0)) {
        if (brk)
            SetCommBreak(handle_);
        else
            ClearCommBreak(handle_);
    }
    configured_ = true;
    baud_ = baud;
    lcr_ = lcr;
}

void ComLine::set_modem_outputs(uint8_t mcr)
{
    const int wanted = mcr & (UART_MCR_DTR | UART_MCR_RTS);
    if (wanted == outputs_)
        return;
    // A port that cannot drive these lines (a pty under wine answers "not
    // supported") carries on without them, as the Linux build does on a pty.
    EscapeCommFunction(handle_, (wanted & UART_MCR_DTR) ? SETDTR : CLRDTR);
    EscapeCommFunction(handle_, (wanted & UART_MCR_RTS) ? SETRTS : CLRRTS);
    outputs_ = wanted;
}

void ComLine::transmit(uint64_t, uint8_t byte)
{
    DWORD written = 0;
    WriteFile(handle_, &byte, 1, &written, nullptr);
}

void ComLine::decode(const uint8_t* bytes, size_t count)
{
    marker_.feed(channel_->take_read_errors(), bytes, count, queue());
}

void ComLine::nothing_arrived() { marker_.feed(channel_->take_read_errors(), nullptr, 0, queue()); }

uint8_t ComLine::modem_inputs(uint64_t)
{
    DWORD lines = 0;
    if (!has_modem_lines_ || !GetCommModemStatus(handle_, &lines))
        return 0;  // no modem lines to read (a pty under wine): all low, as on a Linux pty
    return static_cast<uint8_t>(
        ((lines & MS_CTS_ON) ? UART_MSR_CTS : 0) | ((lines & MS_DSR_ON) ? UART_MSR_DSR : 0) |
        ((lines & MS_RING_ON) ? UART_MSR_RI : 0) | ((lines & MS_RLSD_ON) ? UART_MSR_DCD : 0));
}

ComChannel::~ComChannel() { CloseHandle(handle_); }

DWORD ComChannel::take_errors()
{
    DWORD flags = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &flags, &status)) {
        flags = 0;
        status.cbInQue = 1;  // unknown: let the read find out
    }
    errors_.parity = errors_.parity || (flags & CE_RXPARITY) != 0;
    errors_.framing = errors_.framing || (flags & CE_FRAME) != 0;
    errors_.overrun = errors_.overrun || (flags & (CE_OVERRUN | CE_RXOVER)) != 0;
    errors_.brk = errors_.brk || (flags & CE_BREAK) != 0;
    return status.cbInQue;
}

win_comm::CommErrors ComChannel::take_read_errors()
{
    const win_comm::CommErrors errors = errors_;
    errors_ = win_comm::CommErrors{};
    return errors;
}

void ComChannel::read_into_stash(DWORD wait_ms)
{
    if (wait_ms != read_wait_ms_) {
        COMMTIMEOUTS timeouts{};
        if (wait_ms == 0) {
            timeouts.ReadIntervalTimeout = MAXDWORD;  // at once, with what is there
        } else {
            timeouts.ReadIntervalTimeout = READ_GAP_MS;
            timeouts.ReadTotalTimeoutConstant = wait_ms;
        }
        if (!SetCommTimeouts(handle_, &timeouts))
            return;
        read_wait_ms_ = wait_ms;
    }
    DWORD n = 0;
    if (!ReadFile(handle_, stash_ + stashed_, static_cast<DWORD>(sizeof stash_ - stashed_), &n, nullptr))
        n = 0;
    stashed_ += n;
    // The errors up to just after the read go with its bytes.
    take_errors();
}

hosted::OsChannel::Io ComChannel::read_some(uint8_t* buffer, size_t size, size_t& count)
{
    // One call tells both the errors and whether a read would find
    // anything: a quiet line costs no read.
    if (stashed_ == 0 && take_errors() != 0)
        read_into_stash(0);
    if (stashed_ == 0)
        return Io::Nothing;
    count = std::min(size, stashed_);
    std::copy(stash_, stash_ + count, buffer);
    std::copy(stash_ + count, stash_ + stashed_, stash_);
    stashed_ -= count;
    return Io::Done;
}

hosted::OsChannel::Io ComChannel::write_some(const uint8_t* bytes, size_t size, size_t& count)
{
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
        return Io::Nothing;
    count = written;
    return Io::Done;
}

hosted::OsChannel::Ready ComChannel::wait_until(uint64_t deadline_ns, bool)
{
    Ready ready;
    const uint64_t started = performance_ns();
    uint64_t max_ns = deadline_ns > started ? deadline_ns - started : 0;
    const uint64_t whole_ms = max_ns / NS_PER_MS;
    if (whole_ms > 0) {
        read_into_stash(static_cast<DWORD>(std::min<uint64_t>(whole_ms, MAXDWORD - 1)));
        const win_comm::CommErrors& e = errors_;
        if (stashed_ > 0 || e.parity || e.framing || e.overrun || e.brk) {
            ready.input = true;
            return ready;
        }
        const uint64_t waited = performance_ns() - started;
        max_ns = waited < max_ns ? max_ns - waited : 0;
        if (max_ns >= NS_PER_MS)
            return ready;  // the read ended early without a byte: the bus looks again
    }
    sleep_ns(max_ns);
    return ready;
}

}  // namespace win
