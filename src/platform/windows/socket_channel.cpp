/*
 * Opens a TCP connection and serves it as a channel whose reads and writes return at once, with
 * waiting left to one event. connect() resolves the host, tries its addresses in turn and ties the
 * connected socket to the event. After that, wait_until() sleeps on the event, and read_some() and
 * write_some() move bytes until they report Nothing. The failure paths of connecting leave a
 * phrase in `fault` and release what they had opened.
 */
#include "platform/windows/socket_channel.h"

#include <ws2tcpip.h>

#include "platform/windows/performance_time.h"
#include "platform/windows/system_error.h"

namespace win {

namespace {

const long US_PER_MS = 1000;

bool winsock_started()
{
    // The static runs the start-up once, on the first call, and keeps its result, so a failure is
    // remembered and not retried.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

std::string socket_fault(int error)
{
    if (error == WSAECONNREFUSED)
        return "refused the connection";
    return "could not be reached: " + system_error_text(static_cast<DWORD>(error));
}

// One connection attempt, bounded in time; the socket, or INVALID_SOCKET
// with `fault` saying why.
SOCKET connect_within(const addrinfo& a, int timeout_ms, std::string& fault)
{
    SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) {
        fault = socket_fault(WSAGetLastError());
        return s;
    }
    // The mode stays on after connecting; read_some() and write_some() rely on it to return
    // instead of blocking.
    u_long nonblocking = 1;
    int error = 0;
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
        error = WSAGetLastError();
    } else if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) {
        return s;
    } else if (!would_block()) {
        error = WSAGetLastError();
    } else {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // Whole seconds and the rest in microseconds: 2500 ms gives 2 and 500 * 1000 = 500000.
        timeval tv{timeout_ms / 1000, timeout_ms % 1000 * US_PER_MS};
        // Winsock ignores the first argument. It reports a failed connect in the except set, not
        // as writable, so without `failed` a refusal would look like a timeout.
        const int ready = ::select(0, nullptr, &writable, &failed, &tv);
        if (ready == 1 && FD_ISSET(s, &writable))
            return s;
        if (ready == 0) {
            closesocket(s);
            fault = "did not answer within " + std::to_string(timeout_ms) + " ms";
            return INVALID_SOCKET;
        }
        int length = sizeof error;
        // The outcome of a connect that finished in the background is held by the socket; SO_ERROR
        // fetches it into `error`.
        if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
            error = WSAGetLastError();
    }
    fault = socket_fault(error);
    closesocket(s);
    return INVALID_SOCKET;
}

SOCKET connect_socket(const std::string& host, const std::string& port, int timeout_ms, std::string& fault)
{
    if (!winsock_started()) {
        fault = "could not be reached: winsock did not start";
        return INVALID_SOCKET;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        // getaddrinfo returns its error code directly, so WSAGetLastError is not needed here.
        fault = "could not be found: " + system_error_text(static_cast<DWORD>(resolved));
        return INVALID_SOCKET;
    }
    SOCKET s = INVALID_SOCKET;
    // Stops at the first address that connects; if none does, `fault` keeps the reason of the last
    // one tried.
    for (addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next)
        s = connect_within(*a, timeout_ms, fault);
    freeaddrinfo(found);
    if (s == INVALID_SOCKET)
        return s;
    // One character per segment, as the transmitter finishes it: no batching.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
}

}  // namespace

std::unique_ptr<hosted::OsChannel> SocketChannel::connect(const std::string& host, const std::string& port,
                                                          int timeout_ms, std::string& fault)
{
    const SOCKET s = connect_socket(host, port, timeout_ms, fault);
    if (s == INVALID_SOCKET)
        return nullptr;
    std::unique_ptr<SocketChannel> channel(new SocketChannel(s));  // closes s on every early return
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT || WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        // The error is read before WSACloseEvent, which could overwrite it.
        fault = "could not be set up: " + system_error_text(static_cast<DWORD>(WSAGetLastError()));
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
        return nullptr;
    }
    // Handed over only now: until here event_ is invalid, so the destructor cannot close the event
    // a second time.
    channel->event_ = event;
    return channel;
}

SocketChannel::~SocketChannel()
{
    closesocket(socket_);
    if (event_ != WSA_INVALID_EVENT)
        WSACloseEvent(event_);
}

hosted::OsChannel::Io SocketChannel::read_some(uint8_t* buffer, size_t size, size_t& count)
{
    const int n = ::recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return Io::Done;
    }
    // Having no input yet is not an end; `count` is set only with Done.
    if (n < 0 && would_block())
        return Io::Nothing;
    return Io::Ended;  // the peer closed the connection, or it failed
}

hosted::OsChannel::Io SocketChannel::write_some(const uint8_t* bytes, size_t size, size_t& count)
{
    const int n = ::send(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return Io::Done;
    }
    // A full send buffer gives Nothing; FD_WRITE is signalled once there is room again.
    return n == 0 || would_block() ? Io::Nothing : Io::Ended;
}

hosted::OsChannel::Ready SocketChannel::wait_until(uint64_t deadline_ns, bool)
{
    Ready ready;
    const uint64_t now = performance_ns();
    // The times are unsigned, so a deadline already past must become a wait of 0; subtracting
    // would wrap to a huge one.
    if (!wait_on(event_, deadline_ns > now ? deadline_ns - now : 0))
        return ready;
    // Resets the event; FD_READ comes again while unread input remains.
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(socket_, event_, &happened);
    // Winsock repeats FD_WRITE only after a send has failed for lack of room, so false here does
    // not mean the buffer is full.
    ready.output = (happened.lNetworkEvents & FD_WRITE) != 0;
    // The close is found by the read that follows, after what came before it.
    ready.input = true;
    return ready;
}

}  // namespace win
