#include "platform/win/socket_line.h"

#include <ws2tcpip.h>

#include <algorithm>

#include "hw/uart_regs.h"
#include "platform/win/performance_time.h"

namespace win {

namespace {

// What the receiver assembles from a break: all bits zero.
const uint8_t BREAK_CHARACTER = 0x00;
const size_t RX_QUEUE_LIMIT = 65536;
const int READ_CHUNK = 4096;
const long US_PER_MS = 1000;

bool winsock_started()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// One connection attempt, bounded in time; the socket or INVALID_SOCKET.
SOCKET connect_within(const addrinfo& a, int timeout_ms)
{
    SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET)
        return s;
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
        if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0)
            return s;
        if (would_block()) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval tv{timeout_ms / 1000, timeout_ms % 1000 * US_PER_MS};
            if (::select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable))
                return s;
        }
    }
    closesocket(s);
    return INVALID_SOCKET;
}

}  // namespace

std::unique_ptr<SocketLine> SocketLine::connect(const std::string& host, const std::string& port)
{
    if (!winsock_started())
        return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return nullptr;
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next)
        s = connect_within(*a, CONNECT_TIMEOUT_MS);
    freeaddrinfo(found);
    if (s == INVALID_SOCKET)
        return nullptr;
    std::unique_ptr<SocketLine> line(new SocketLine(s));
    line->event_ = WSACreateEvent();
    if (line->event_ == WSA_INVALID_EVENT ||
        WSAEventSelect(s, line->event_, FD_READ | FD_WRITE | FD_CLOSE) != 0)
        return nullptr;
    // One character per segment, as the transmitter finishes it: no batching.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // The peer learns the state of the lines at once (all off, as a UART
    // starts), rather than guessing until the first change.
    line->send_control();
    return line;
}

SocketLine::SocketLine(SOCKET s) : socket_(s) {}

SocketLine::~SocketLine()
{
    closesocket(socket_);
    if (event_ != WSA_INVALID_EVENT)
        WSACloseEvent(event_);
    if (lock_ != INVALID_HANDLE_VALUE)
        CloseHandle(lock_);
}

void SocketLine::mark_gone()
{
    gone_ = true;
    pending_out_.clear();
}

void SocketLine::pump()
{
    while (!drained_ && !gone_ && rx_.size() < RX_QUEUE_LIMIT) {
        char buffer[READ_CHUNK];
        const int n = ::recv(socket_, buffer, READ_CHUNK, 0);
        if (n > 0) {
            decode(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
            if (n < READ_CHUNK)
                return;
            continue;
        }
        if (n < 0 && would_block()) {
            drained_ = true;
            return;
        }
        mark_gone();  // the peer closed the connection, or it failed
    }
}

void SocketLine::flush()
{
    while (!gone_ && !pending_out_.empty()) {
        const int n = ::send(socket_, pending_out_.data(), static_cast<int>(pending_out_.size()), 0);
        if (n < 0) {
            if (!would_block())
                mark_gone();
            return;
        }
        pending_out_.erase(0, static_cast<size_t>(n));
    }
}

// One call per unit that must stay together, after anything still waiting.
void SocketLine::send_bytes(const uint8_t* bytes, size_t count)
{
    if (gone_)
        return;
    pending_out_.append(reinterpret_cast<const char*>(bytes), count);
    flush();
}

void SocketLine::send_control()
{
    const nullmodem::Piece piece = nullmodem::control_piece(nullmodem::DriverLines{rts_, dtr_, break_});
    send_bytes(piece.bytes, piece.size);
}

void SocketLine::configure(uint32_t, uint8_t lcr)
{
    // The protocol carries no speed or framing; only the break travels.
    const bool brk = (lcr & UART_LCR_SBC) != 0;
    if (brk == break_)
        return;
    break_ = brk;
    send_control();
}

void SocketLine::set_modem_outputs(uint8_t mcr)
{
    const bool dtr = (mcr & UART_MCR_DTR) != 0;
    const bool rts = (mcr & UART_MCR_RTS) != 0;
    if (dtr == dtr_ && rts == rts_)
        return;
    dtr_ = dtr;
    rts_ = rts;
    send_control();
}

void SocketLine::transmit(uint64_t, uint8_t byte)
{
    const nullmodem::Piece piece = nullmodem::data_piece(byte);
    send_bytes(piece.bytes, piece.size);
}

bool SocketLine::receive(uint64_t, bool receiver_has_room, uart::RxChar& out)
{
    receiver_had_room_ = receiver_has_room;
    if (!receiver_has_room)
        return false;
    if (rx_.empty())
        pump();
    if (rx_.empty())
        return false;
    out = rx_.front();
    rx_.pop_front();
    return true;
}

uint8_t SocketLine::modem_inputs(uint64_t)
{
    pump();
    return gone_ ? 0 : modem_status_;
}

void SocketLine::wait_for_input(uint64_t max_ns)
{
    if (max_ns == 0) {
        drained_ = false;  // no wait to tell us; look again next time
        return;
    }
    // A character is ready for a receiver that can take it: no reason to wait.
    if (!rx_.empty() && receiver_had_room_)
        return;
    // With nothing to watch (the peer gone, or the queue full while the UART
    // is not reading) the socket would wake us at once: just sleep.
    if (gone_ || rx_.size() >= RX_QUEUE_LIMIT) {
        sleep_ns(max_ns);
        drained_ = false;
        return;
    }
    if (!wait_on(event_, max_ns))
        return;
    // Resets the event; FD_READ comes again while unread input remains.
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(socket_, event_, &happened);
    if (happened.lNetworkEvents & FD_WRITE)
        flush();
    drained_ = false;
    // What arrived before the peer closed is still delivered; pump() finds
    // the close itself.
    pump();
}

// Data characters (and breaks, as 0x00 with BI and FE) wait in the queue; the
// modem lines take effect at once, whatever data is still waiting.
void SocketLine::decode(const uint8_t* bytes, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        nullmodem::Event event;
        if (!decoder_.feed(bytes[n], event))
            continue;
        uart::RxChar c;
        if (!event.is_control) {
            c.data = event.value;
            rx_.push_back(c);
            continue;
        }
        const nullmodem::DeviceLines lines = nullmodem::device_lines(event.value);
        modem_status_ = static_cast<uint8_t>((lines.cts ? UART_MSR_CTS : 0) | (lines.dsr ? UART_MSR_DSR : 0));
        if (lines.brk) {
            c.data = BREAK_CHARACTER;
            c.errors = UART_LSR_BI | UART_LSR_FE;
            rx_.push_back(c);
        }
    }
}

}  // namespace win
