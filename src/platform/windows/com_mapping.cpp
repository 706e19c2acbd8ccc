#include "platform/windows/com_mapping.h"

#include <windows.h>

#include <cctype>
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

// The lock file at `path`, opened with share mode 0 and so held by this
// process alone: its handle, or INVALID_HANDLE_VALUE with `why` saying why
// and `held` set when another run holds it.
HANDLE take_lock_file(const std::string& path, std::string* why, bool* held)
{
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            if (held != nullptr)
                *held = true;
            failed(why, "in use by another run (" + path + ")");
        } else {
            failed(why, path + " could not be opened: " + system_error_text(error));
        }
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(lock) != FILE_TYPE_DISK) {
        CloseHandle(lock);  // a device or pipe in its place: the target is unusable
        failed(why, path + " is not a file");
        return INVALID_HANDLE_VALUE;
    }
    return lock;
}

std::unique_ptr<buswait::WaitingLine> open_network(const lines::LineTarget& target, std::string* why,
                                                   bool* held)
{
    // A TCP target (tcp: or rfc2217:) is no device the system can hold for
    // one process: a lock file named after it, open with share mode 0, is
    // taken before connecting, so that a second run never reaches the peer.  The system
    // lets go of it when the process ends, however it ends.
    HANDLE lock = take_lock_file(tcp_lock_path(target), why, held);
    if (lock == INVALID_HANDLE_VALUE)
        return nullptr;
    std::unique_ptr<hosted::QueuedLine> line = hosted::open_network_line(target, SocketChannel::connect, why);
    if (!line) {
        CloseHandle(lock);
        return nullptr;
    }
    line->hold(std::make_unique<HandleHold>(lock));
    return line;
}

std::unique_ptr<buswait::WaitingLine> open_com(const std::string& device_name, std::string* why, bool* held)
{
    // A port open with share mode 0 keeps out every other run and program
    // alike, and the refusal does not say which: the lock file, taken
    // first, tells that another run has it.  Where the file cannot be made
    // the run goes on without it.
    std::string lock_fault;
    bool lock_held = false;
    HANDLE lock = take_lock_file(com_lock_path(device_name), &lock_fault, &lock_held);
    if (lock_held) {
        if (held != nullptr)
            *held = true;
        return failed(why, device_name + " is " + lock_fault);
    }
    std::unique_ptr<ComLine> line = ComLine::open(device_name, why);
    if (lock != INVALID_HANDLE_VALUE) {
        if (line)
            line->hold(std::make_unique<HandleHold>(lock));
        else
            CloseHandle(lock);
    }
    return line;
}

}  // namespace

std::optional<lines::LineTarget> com_line_target(int com_number, const char* setting)
{
    return lines::parse_line_target(setting, "\\\\.\\COM" + std::to_string(com_number));
}

std::string com_lock_path(const std::string& device_name)
{
    // \\.\COM5 and COM5 are one port, and so are com5 and COM5.
    std::string name = device_name.rfind("\\\\.\\", 0) == 0 ? device_name.substr(4) : device_name;
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
            : '-';
    return lock_folder() + "\\qv715-com-" + name + ".lock";
}

std::string lock_path(const lines::LineTarget& target)
{
    if (target.kind == lines::LineTarget::Kind::device)
        return com_lock_path(com_device_name(target.path));
    return tcp_lock_path(target);
}

std::unique_ptr<buswait::WaitingLine> open_line(const lines::LineTarget& target, std::string* why,
                                                bool* held_by_another_run)
{
    if (target.kind == lines::LineTarget::Kind::tcp || target.kind == lines::LineTarget::Kind::rfc2217)
        return open_network(target, why, held_by_another_run);
    return open_com(com_device_name(target.path), why, held_by_another_run);
}

}  // namespace win
