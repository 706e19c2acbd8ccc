#include "platform/win/socket_line.h"

#include <ws2tcpip.h>

#include "platform/win/performance_time.h"

namespace win {

namespace {

// A device that talks without pause while nobody reads must not eat the
// process's memory: past this many characters the system keeps the rest.
const size_t RX_QUEUE_LIMIT = 65536;
const int READ_CHUNK = 4096;
// A peer that sends without pause what makes no characters (modem changes,
// protocol commands) never leaves a read short: one look at the line reads
// at most this many chunks, so that the driver's time limits still run.
const unsigned CHUNKS_PER_PUMP = 16;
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

SOCKET SocketLine::connect_socket(const std::string& host, const std::string& port, int timeout_ms)
{
    if (!winsock_started())
        return INVALID_SOCKET;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return INVALID_SOCKET;
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next)
        s = connect_within(*a, timeout_ms);
    freeaddrinfo(found);
    if (s == INVALID_SOCKET)
        return s;
    // One character per segment, as the transmitter finishes it: no batching.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
}

SocketLine::SocketLine(SOCKET s) : socket_(s)
{
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return;
    if (WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        WSACloseEvent(event);
        return;
    }
    event_ = event;
}

SocketLine::~SocketLine()
{
    closesocket(socket_);
    if (event_ != WSA_INVALID_EVENT)
        WSACloseEvent(event_);
    if (lock_ != INVALID_HANDLE_VALUE)
        CloseHandle(lock_);
}

void SocketLine::end_because(const std::string& why)
{
    if (!closed_)
        why_gone_ = why;
    mark_gone();
}

void SocketLine::mark_gone()
{
    if (closed_)
        return;
    closed_ = true;
    pending_out_.clear();
    arrivals_.push_hang_up();
}

void SocketLine::pump()
{
    for (unsigned chunks = 0;
         chunks < CHUNKS_PER_PUMP && !drained_ && !closed_ && arrivals_.waiting_chars() < RX_QUEUE_LIMIT;) {
        char buffer[READ_CHUNK];
        const int n = ::recv(socket_, buffer, READ_CHUNK, 0);
        if (n > 0) {
            decode(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
            if (n < READ_CHUNK)
                return;
            ++chunks;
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
    while (!closed_ && !pending_out_.empty()) {
        const int n = ::send(socket_, pending_out_.data(), static_cast<int>(pending_out_.size()), 0);
        if (n < 0) {
            if (!would_block())
                mark_gone();
            return;
        }
        pending_out_.erase(0, static_cast<size_t>(n));
    }
}

void SocketLine::send_bytes(const uint8_t* bytes, size_t count)
{
    if (closed_ || count == 0)
        return;
    pending_out_.append(reinterpret_cast<const char*>(bytes), count);
    flush();
}

void SocketLine::send_bytes(const std::string& bytes)
{
    send_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool SocketLine::receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out)
{
    receiver_had_room_ = receiver_has_room;
    if (receiver_has_room && arrivals_.waiting_chars() == 0)
        pump();
    return arrivals_.receive(now_ns, receiver_has_room, out);
}

bool SocketLine::await_socket(uint64_t max_ns)
{
    if (!wait_on(event_, max_ns))
        return false;
    // Resets the event; FD_READ comes again while unread input remains.
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(socket_, event_, &happened);
    if (happened.lNetworkEvents & FD_WRITE)
        flush();
    drained_ = false;
    // What arrived before the peer closed is still delivered; pump() finds
    // the close itself.
    pump();
    return true;
}

void SocketLine::wait_for_input(uint64_t max_ns)
{
    if (max_ns == 0) {
        drained_ = false;  // no wait to tell us; look again next time
        return;
    }
    // A character is ready for a receiver that can take it: no reason to wait.
    if (arrivals_.due(receiver_had_room_))
        return;
    // Characters that a full receiver holds back in front of a change are
    // let through at a time of their own.
    const uint64_t let_through = arrivals_.let_through_at_ns();
    if (let_through != hosted::ArrivalQueue::NEVER) {
        const uint64_t now = performance_ns();
        if (let_through <= now)
            return;
        if (let_through - now < max_ns)
            max_ns = let_through - now;
    }
    // With nothing to watch (the peer gone, or the queue full while the UART
    // is not reading) the socket would wake us at once: just sleep.
    if (closed_ || arrivals_.waiting_chars() >= RX_QUEUE_LIMIT) {
        sleep_ns(max_ns);
        drained_ = false;
        return;
    }
    await_socket(max_ns);
}

}  // namespace win
