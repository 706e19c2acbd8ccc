// The trace: one event a line, stamped with the milliseconds since the
// connection was accepted.  Lines are kept and written out together: when
// the device waits with nothing due soon, at each connection's end, when it
// is stopped, and whenever 64 KiB have gathered; so a reader of the file
// sees every line of an exchange once the device has nothing more to do in
// it for a while, and the device writes once an answer, not once a byte.
#ifndef QV715_DEVICE_TRACE_LOG_H
#define QV715_DEVICE_TRACE_LOG_H

#include <chrono>
#include <cstdio>
#include <string>

namespace device {

using Clock = std::chrono::steady_clock;

class TraceLog {
public:
    TraceLog() = default;
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Empty path: standard error.  Returns false when the file cannot be made.
    bool open(const std::string& path);
    void set_origin(Clock::time_point origin) { origin_ = origin; }
    void write(Clock::time_point when, const std::string& event);
    // Writes out the lines kept so far.
    void flush();

private:
    static const size_t FLUSH_AT = 64 * 1024;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string kept_;
    Clock::time_point origin_ = Clock::now();
};

}  // namespace device

#endif
