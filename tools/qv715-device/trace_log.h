// The trace: one event a line, stamped with the milliseconds since the
// connection was accepted.  Each line is flushed as written, so a run that
// dies still leaves everything up to its end.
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

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    Clock::time_point origin_ = Clock::now();
};

}  // namespace device

#endif
