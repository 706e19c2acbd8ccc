// The simulator on Windows: winsock, and the console's Ctrl-C and
// Ctrl-Break as the stop request.
//
// The system calls the console handler on a thread of its own; it only
// sets the flag.  Waits are select() calls of at most STOP_SLICE_MS each,
// with a look at the flag between them, so a stop ends any wait within
// that time.  After a close, log-off or shutdown event the system ends the
// process once the handler returns, so the handler then waits for the
// device to end itself (a few milliseconds) before it does.
#include "os.h"
#include "socket_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>

namespace device {
namespace os {

namespace {

// Clients that may wait while one is served: the provider's own largest.
const int BACKLOG = SOMAXCONN;
const long STOP_SLICE_MS = 10;
const DWORD CLOSE_GRACE_MS = 2000;

std::atomic<bool> stop_flag{false};

BOOL WINAPI on_console_event(DWORD event)
{
    stop_flag = true;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(CLOSE_GRACE_MS);
    return TRUE;
}

// Where the system has no text for a socket error of a listen (some
// systems' message tables lack winsock's), one of the simulator's own.
std::string socket_error_text(int code)
{
    switch (code) {
    case WSAEADDRINUSE:
        return "Address already in use";
    case WSAEADDRNOTAVAIL:
        return "Address not available on this machine";
    case WSAEACCES:
        return "Permission denied";
    case WSAEAFNOSUPPORT:
        return "Address family not supported";
    default:
        return "";
    }
}

// The system's own text for an error (winsock's too), as strerror gives it
// on POSIX systems, with the number a search for it needs.
std::string error_text(int code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    LocalFree(text);
    // The messages end in ".\r\n" (some in ". "), which has no place in a line.
    while (
        !message.empty() &&
        (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = socket_error_text(code);
    const std::string number = "error " + std::to_string(code);
    return message.empty() ? number : message + " (" + number + ")";
}

SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

}  // namespace

bool start(std::string& error)
{
    WSADATA data;
    int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        error = "cannot start winsock: " + error_text(rc);
        return false;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // The default timer tick of 15.6 ms would stretch every step of an
    // answer; the driver on the other side times its waits to the tick.
    timeBeginPeriod(1);
    // The trace on standard error has the same LF lines as everywhere.
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}

bool stop_requested() { return stop_flag; }

Wait wait_for(Socket socket, bool writing, const Clock::time_point* deadline)
{
    for (;;) {
        if (stop_flag)
            return Wait::Stopped;
        long wait_us = STOP_SLICE_MS * 1000;
        bool last_slice = false;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
            if (left < 0)
                left = 0;
            if (left <= wait_us) {
                wait_us = static_cast<long>(left);
                last_slice = true;
            }
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(handle(socket), &set);
        timeval limit{wait_us / 1000000, wait_us % 1000000};
        int ready = select(0, writing ? nullptr : &set, writing ? &set : nullptr, nullptr, &limit);
        if (ready > 0)
            return Wait::Ready;
        if (ready == SOCKET_ERROR)
            return Wait::Failed;
        if (last_slice && Clock::now() >= *deadline)
            return stop_flag ? Wait::Stopped : Wait::TimedOut;
    }
}

bool listen_at(const addrinfo& a, Socket& listener, uint16_t& bound, std::string& why)
{
    const SOCKET fd = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (fd == INVALID_SOCKET)
        return false;
    // Not inherited by programs this one might start.
    SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
    if (bind(fd, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0 || listen(fd, BACKLOG) != 0) {
        why = error_text(WSAGetLastError());
        closesocket(fd);
        return false;
    }
    sockaddr_storage address{};
    int length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = address_port(address);
    listener = static_cast<Socket>(fd);
    return true;
}

std::string resolve_error_text(int code) { return error_text(code); }

Socket accept_client(Socket listener, std::string& peer)
{
    sockaddr_storage address{};
    int length = sizeof address;
    SOCKET client = accept(handle(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (client == INVALID_SOCKET)
        return NO_SOCKET;
    SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    u_long non_blocking = 1;
    ioctlsocket(client, FIONBIO, &non_blocking);
    // Every byte is a character on the line: it must leave at once.
    BOOL yes = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    peer = address_text(address);
    return static_cast<Socket>(client);
}

void close_socket(Socket socket) { closesocket(handle(socket)); }

long receive_some(Socket socket, uint8_t* buffer, size_t size)
{
    int count = recv(handle(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (count != SOCKET_ERROR)
        return count;
    return WSAGetLastError() == WSAEWOULDBLOCK ? WOULD_BLOCK : BROKEN;
}

long send_some(Socket socket, const char* data, size_t size)
{
    int count = send(handle(socket), data, static_cast<int>(size), 0);
    if (count != SOCKET_ERROR)
        return count;
    return WSAGetLastError() == WSAEWOULDBLOCK ? WOULD_BLOCK : BROKEN;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool read_regular_file(const std::string& path, size_t limit, std::string& contents, std::string& reason)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = error_text(static_cast<int>(GetLastError()));
        return false;
    }
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    if (!ok)
        reason = "not a regular file";
    contents.clear();
    char buffer[65536];
    while (ok) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            reason = error_text(static_cast<int>(GetLastError()));
            ok = false;
        } else if (count == 0) {
            break;
        } else if (contents.size() + count > limit) {
            reason = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            contents.append(buffer, count);
        }
    }
    CloseHandle(file);
    return ok;
}

}  // namespace os
}  // namespace device
