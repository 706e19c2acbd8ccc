#include "platform/hosted/line_open.h"

#include <cstdlib>

#include "platform/hosted/rfc2217_line.h"
#include "platform/hosted/tcp_line.h"

namespace hosted {

namespace {

const uint64_t NS_PER_MS = 1000000;

// The note of lock_folder_note() for a lock file's path ("" for none).
std::string folder_note(const std::string& path)
{
    if (path.empty())
        return "";
    const std::string folder = lock_folder();
    if (!os_folder_open_to_all(folder))
        return "";
    return "the lock folder " + folder + " is open to every local user (QV715_LOCK_DIR)";
}

std::string peer_name(const lines::LineTarget& target) { return target.host + ":" + target.port; }

// A tcp: or rfc2217: target's line over a connection made within the
// line's limit; an RFC 2217 server must also agree to the Com Port option
// within the same limit, counted from the start of the connection.
std::unique_ptr<QueuedLine> open_network(const lines::LineTarget& target, std::string& fault)
{
    const bool rfc2217 = target.kind == lines::LineTarget::Kind::rfc2217;
    const int limit_ms = rfc2217 ? Rfc2217Line::OPEN_TIMEOUT_MS : TcpLine::CONNECT_TIMEOUT_MS;
    const uint64_t started = os_now_ns();
    std::string why;
    std::unique_ptr<OsChannel> channel = os_connect(target.host, target.port, limit_ms, why);
    if (!channel) {
        fault = "the TCP peer " + peer_name(target) + " " + why;
        return nullptr;
    }
    if (!rfc2217)
        return TcpLine::start(std::move(channel));
    std::unique_ptr<QueuedLine> line = Rfc2217Line::open_until(
        std::move(channel), started + static_cast<uint64_t>(limit_ms) * NS_PER_MS, &why);
    if (!line)
        fault = "the RFC 2217 server " + peer_name(target) + " " + why;
    return line;
}

// The lock file at `path`: held, or null with `o` saying why.
std::unique_ptr<LockFile> take_lock(const std::string& path, LineOpening& o, uint64_t wait_until_ns)
{
    std::unique_ptr<LockFile> lock = os_take_lock_file(path, o.fault, o.held_by_another_run, wait_until_ns);
    if (o.held_by_another_run) {
        const std::string note = folder_note(path);
        o.fault = "in use by another run (" + path + ")" + (note.empty() ? "" : "; " + note);
    }
    return lock;
}

}  // namespace

std::optional<lines::LineTarget> com_line_target(int com_number, const char* setting)
{
    return lines::parse_line_target(setting, os_default_device(com_number));
}

std::string lock_folder()
{
    const char* dir = std::getenv("QV715_LOCK_DIR");
    return dir != nullptr && *dir != 0 ? dir : os_default_lock_folder();
}

std::string lock_path(const lines::LineTarget& target)
{
    if (target.kind != lines::LineTarget::Kind::device)
        return os_path_in(lock_folder(), lines::tcp_lock_name(target));
    const std::string name = os_device_lock_name(target.path);
    return name.empty() ? "" : os_path_in(lock_folder(), name);
}

std::string lock_folder_note(const lines::LineTarget& target) { return folder_note(lock_path(target)); }

LineOpening open_line(const lines::LineTarget& target, uint64_t wait_until_ns)
{
    LineOpening o;
    const std::string path = lock_path(target);
    if (target.kind != lines::LineTarget::Kind::device) {
        // A TCP target is no device the system can hold for one process: a
        // lock file named after it does, taken before connecting.
        o.lock = take_lock(path, o, wait_until_ns);
        if (!o.lock)
            return o;
        o.line = open_network(target, o.fault);
    } else {
        // The device's own exclusive use keeps out every other run and
        // program alike, and its refusal does not say which: the lock file,
        // taken first, tells that another run has it.  Where the file
        // cannot be made the run goes on without it.
        if (!path.empty()) {
            o.lock = take_lock(path, o, wait_until_ns);
            if (o.held_by_another_run) {
                o.fault = target.path + " is " + o.fault;
                return o;
            }
            o.fault.clear();
        }
        o.line = os_open_device(target.path, o.fault);
    }
    if (!o.line)
        o.lock.reset();
    return o;
}

std::string lock_lost_note(const LockFile& lock, const std::string& path)
{
    const std::string lost = lock.lost();
    if (lost.empty())
        return "";
    return "the lock file " + path + " was " + lost +
        " while this run held it: another run may have had the line at the same time";
}

}  // namespace hosted
