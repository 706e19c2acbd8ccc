#include "platform/linux/tty_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "hw/uart_regs.h"
#include "platform/linux/fd_channel.h"

namespace linux_os {

std::string tty_lock_name(const std::string& major_number, const std::string& minor_number)
{
    return "qv715-tty-" + major_number + "-" + minor_number + ".lock";
}

namespace {

struct SpeedCode {
    uint32_t baud;
    speed_t code;
};

const SpeedCode SPEEDS[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard rate nearest to what the divisor gives (115200 / divisor is
// exact for the usual divisors; odd ones land on the closest rate).
speed_t nearest_speed(uint32_t baud)
{
    speed_t best = B9600;
    uint32_t best_distance = UINT32_MAX;
    for (const SpeedCode& s : SPEEDS) {
        const uint32_t distance = s.baud > baud ? s.baud - baud : baud - s.baud;
        if (distance < best_distance) {
            best_distance = distance;
            best = s.code;
        }
    }
    return best;
}

// The major number of the 8250 driver's ttyS nodes.
const unsigned TTY_SERIAL_MAJOR = 4;

const tcflag_t WORD_SIZES[] = {CS5, CS6, CS7, CS8};

// The overrun counters of a real serial port; ptys have none.
bool read_overruns(int fd, unsigned long& count)
{
    serial_icounter_struct counters{};
    if (::ioctl(fd, TIOCGICOUNT, &counters) != 0)
        return false;
    count = static_cast<unsigned long>(counters.overrun) + static_cast<unsigned long>(counters.buf_overrun);
    return true;
}

// Whether the tty is a port of the kernel's serial core (the 8250's ttyS
// nodes, the UARTs of ARM boards), whose nodes exist with or without a UART
// behind them.  sysfs gives such a port the core's own attributes (uartclk
// among them); usb-serial and CDC-ACM ttys, which exist only while their
// device does, have none.  Without sysfs, the ttyS major number says it.
bool is_serial_core_port(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const std::string node =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    if (::access(node.c_str(), F_OK) != 0)
        return major(st.st_rdev) == TTY_SERIAL_MAJOR;
    return ::access((node + "/uartclk").c_str(), F_OK) == 0;
}

}  // namespace

void apply_framing(uint8_t lcr, termios& t)
{
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR));
    t.c_cflag |= WORD_SIZES[lcr & UART_LCR_WLEN_MASK];
    if (lcr & UART_LCR_STOP)
        t.c_cflag |= CSTOPB;
    if (lcr & UART_LCR_PARITY) {
        t.c_cflag |= PARENB;
        if (!(lcr & UART_LCR_EPAR))
            t.c_cflag |= PARODD;
        if (lcr & UART_LCR_SPAR)
            t.c_cflag |= CMSPAR;  // stick parity: mark when odd, space when even
    }
}

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, std::string* why)
{
    const auto failed = [&](const std::string& text) {
        if (why != nullptr)
            *why = path + " " + text;
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(std::string("could not be opened: ") + std::strerror(errno));
    std::unique_ptr<TtyLine> line(new TtyLine(fd));  // closes fd on every early return
    // A serial-core node exists for every possible port; only a known UART
    // type means there is hardware behind it (a port without one fails even
    // the terminal check).  USB adapters answer with an unknown type too,
    // but their ttys exist only while the adapter does.
    serial_struct serial{};
    if (is_serial_core_port(fd) && ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN)
        return failed("has no UART behind it");
    if (!::isatty(fd))
        return failed("is not a terminal");
    // Another run on this port, or any program holding the same lock, owns it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failed("is in use by another run");
    // Keeps out programs that do not lock (root is not kept out by this).
    // The kernel keeps the flag while anyone else holds the tty open, so
    // the line takes it off again when it closes.
    line->exclusive_ = ::ioctl(fd, TIOCEXCL) == 0;

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return failed(std::string("could not be set up: ") + std::strerror(errno));
    ::cfmakeraw(&t);
    // Receive errors stay in the data as marks; breaks are neither ignored
    // nor turned into signals.
    t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY));
    t.c_iflag |= INPCK | PARMRK;
    // No carrier needed to read; DTR drops when the port is closed.
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return failed(std::string("could not be set up: ") + std::strerror(errno));
    // A UART starts with an empty receiver: what came before this run is not
    // part of its exchange.
    ::tcflush(fd, TCIOFLUSH);
    line->have_counters_ = read_overruns(fd, line->overruns_seen_);
    int lines = 0;
    line->has_modem_lines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
    if (line->has_modem_lines_) {
        line->watch_ = ModemWatch::start(fd);
        if (line->watch_)
            static_cast<FdChannel&>(line->channel()).also_wake_on(line->watch_->wake_fd());
    }
    // The kernel raised DTR and RTS on open; the UART's outputs start off.
    line->set_modem_outputs(0);
    return line;
}

TtyLine::TtyLine(int fd) : QueuedLine(std::make_unique<FdChannel>(fd, false)), fd_(fd) {}

TtyLine::~TtyLine()
{
    if (lcr_ & UART_LCR_SBC)
        ::ioctl(fd(), TIOCCBRK);
    if (exclusive_)
        ::ioctl(fd(), TIOCNXCL);
}

void TtyLine::configure(uint32_t baud, uint8_t lcr)
{
    const uint8_t framing = static_cast<uint8_t>(lcr & ~UART_LCR_SBC);
    const uint8_t old_framing = static_cast<uint8_t>(lcr_ & ~UART_LCR_SBC);
    if (!configured_ || baud != baud_ || framing != old_framing) {
        termios t{};
        if (::tcgetattr(fd(), &t) == 0) {
            const speed_t speed = nearest_speed(baud);
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
            apply_framing(lcr, t);
            ::tcsetattr(fd(), TCSANOW, &t);
        }
        marks_.set_parity_enabled((lcr & UART_LCR_PARITY) != 0);
    }
    const bool brk = (lcr & UART_LCR_SBC) != 0;
    if (!configured_ || brk != ((lcr_ & UART_LCR_SBC) != 0))
        ::ioctl(fd(), brk ? TIOCSBRK : TIOCCBRK);
    configured_ = true;
    baud_ = baud;
    lcr_ = lcr;
}

void TtyLine::set_modem_outputs(uint8_t mcr)
{
    const int wanted = ((mcr & UART_MCR_DTR) ? TIOCM_DTR : 0) | ((mcr & UART_MCR_RTS) ? TIOCM_RTS : 0);
    if (wanted == outputs_)
        return;
    // Set and clear separately so that no other line of the port is touched.
    const int raise = wanted;
    const int lower = (TIOCM_DTR | TIOCM_RTS) & ~wanted;
    if (raise)
        ::ioctl(fd(), TIOCMBIS, &raise);
    if (lower)
        ::ioctl(fd(), TIOCMBIC, &lower);
    outputs_ = wanted;
}

void TtyLine::transmit(uint64_t, uint8_t byte) { send(&byte, 1); }

uint8_t TtyLine::modem_inputs(uint64_t)
{
    int lines = 0;
    if (gone() || ::ioctl(fd(), TIOCMGET, &lines) != 0)
        return 0;  // a pty has no modem lines
    return static_cast<uint8_t>(
        ((lines & TIOCM_CTS) ? UART_MSR_CTS : 0) | ((lines & TIOCM_DSR) ? UART_MSR_DSR : 0) |
        ((lines & TIOCM_RNG) ? UART_MSR_RI : 0) | ((lines & TIOCM_CAR) ? UART_MSR_DCD : 0));
}

void TtyLine::note_counted_overruns()
{
    unsigned long count = 0;
    if (!have_counters_ || !read_overruns(fd(), count) || count == overruns_seen_)
        return;
    overruns_seen_ = count;
    // Characters were lost before these arrived: the UART would have shown
    // an overrun with the next character it kept.
    if (!queue().empty())
        queue().back().errors |= UART_LSR_OE;
}

void TtyLine::decode(const uint8_t* bytes, size_t count)
{
    marks_.feed(bytes, count, queue());
    note_counted_overruns();
}

}  // namespace linux_os
