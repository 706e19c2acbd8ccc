#include "platform/windows/com_mapping.h"

#include <windows.h>

#include <cstdlib>

#include "platform/hosted/network_line.h"
#include "platform/windows/com_line.h"
#include "platform/windows/socket_channel.h"
#include "platform/windows/system_error.h"

namespace win {

namespace {

// The folder of the lock files: $QV715_LOCK_DIR, or the user's temporary folder.
std::string lock_folder()
{
    const char* dir = std::getenv("QV715_LOCK_DIR");
    if (dir != nullptr && *dir != 0)
        return dir;
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH)
        return ".";
    std::string folder(temp, n);
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

// No line, and why, when the caller asks.
std::nullptr_t failed(std::string* why, const std::string& text)
{
    if (why != nullptr)
        *why = text;
    return nullptr;
}

}  // namespace

std::string tcp_lock_path(const lines::LineTarget& target)
{
    return lock_folder() + "\\" + lines::tcp_lock_name(target);
}

namespace {

std::unique_ptr<buswait::WaitingLine> open_network(const lines::LineTarget& target, std::string* why)
{
    // A TCP target (tcp: or rfc2217:) is no device the system can hold for
    // one process: a lock file named after it, open with share mode 0, is
    // taken before connecting, so that a second run never reaches the peer.  The system
    // lets go of it when the process ends, however it ends.
    const std::string path = tcp_lock_path(target);
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return failed(why, "in use by another run (" + path + ")");
        return failed(why, path + " could not be opened: " + system_error_text(error));
    }
    if (GetFileType(lock) != FILE_TYPE_DISK) {
        CloseHandle(lock);  // a device or pipe in its place: the target is unusable
        return failed(why, path + " is not a file");
    }
    std::unique_ptr<hosted::QueuedLine> line = hosted::open_network_line(target, SocketChannel::connect, why);
    if (!line) {
        CloseHandle(lock);
        return nullptr;
    }
    line->hold(std::make_unique<HandleHold>(lock));
    return line;
}

}  // namespace

std::optional<lines::LineTarget> com_line_target(int com_number, const char* setting)
{
    return lines::parse_line_target(setting, "\\\\.\\COM" + std::to_string(com_number));
}

std::unique_ptr<buswait::WaitingLine> open_line(const lines::LineTarget& target, std::string* why)
{
    if (target.kind == lines::LineTarget::Kind::tcp || target.kind == lines::LineTarget::Kind::rfc2217)
        return open_network(target, why);

    return ComLine::open(com_device_name(target.path), why);
}

}  // namespace win
