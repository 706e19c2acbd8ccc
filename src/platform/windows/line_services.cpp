// The Windows calls behind a COM port's line (platform/hosted/os_services.h):
// lock files held by an open with no sharing, COM ports, winsock connections.
#include <windows.h>

#include <cctype>

#include "platform/hosted/os_services.h"
#include "platform/windows/com_line.h"
#include "platform/windows/socket_channel.h"
#include "platform/windows/system_error.h"

namespace {

// A lock file open with share mode 0: no other open of it, and so no
// removal or renaming, succeeds while this one lasts.  The system lets go
// of it when the process ends, however it ends.
class SharelessFile : public hosted::LockFile {
public:
    explicit SharelessFile(HANDLE h) : handle_(h) {}
    ~SharelessFile() override { CloseHandle(handle_); }
    SharelessFile(const SharelessFile&) = delete;
    SharelessFile& operator=(const SharelessFile&) = delete;

    std::string lost() const override { return ""; }

private:
    HANDLE handle_;
};

}  // namespace

namespace hosted {

std::string os_default_device(int com_number) { return "\\\\.\\COM" + std::to_string(com_number); }

std::string os_default_lock_folder()
{
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH)
        return ".";
    std::string folder(temp, n);
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

// Each user's own temporary folder, or one the line's users share: who may
// write there is the folder's access list, which this does not judge.
bool os_folder_open_to_all(const std::string&) { return false; }

std::string os_path_in(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string os_device_lock_name(const std::string& device_path)
{
    // \\.\COM5 and COM5 are one port, and so are com5 and COM5.
    const std::string device = win::com_device_name(device_path);
    std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
            : '-';
    return "qv715-com-" + name + ".lock";
}

// An open with no sharing cannot be waited for: the wait tries again.
std::unique_ptr<LockFile> os_take_lock_file(const std::string& path, std::string& fault,
                                            bool& held_by_another_run, uint64_t)
{
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        held_by_another_run = error == ERROR_SHARING_VIOLATION;
        if (!held_by_another_run)
            fault = path + " could not be opened: " + win::system_error_text(error);
        return nullptr;
    }
    if (GetFileType(lock) != FILE_TYPE_DISK) {
        CloseHandle(lock);  // a device or pipe in its place: the target is unusable
        fault = path + " is not a file";
        return nullptr;
    }
    return std::make_unique<SharelessFile>(lock);
}

std::unique_ptr<OsChannel> os_connect(const std::string& host, const std::string& port, int timeout_ms,
                                      std::string& fault)
{
    return win::SocketChannel::connect(host, port, timeout_ms, fault);
}

std::unique_ptr<QueuedLine> os_open_device(const std::string& path, std::string& fault)
{
    return win::ComLine::open(win::com_device_name(path), &fault);
}

}  // namespace hosted
