#include "trace_log.h"

namespace device {

TraceLog::~TraceLog()
{
    if (owned_)
        std::fclose(file_);
}

bool TraceLog::open(const std::string& path)
{
    if (path.empty()) {
        file_ = stderr;
        return true;
    }
    file_ = std::fopen(path.c_str(), "wb");  // LF lines on every system
    owned_ = file_ != nullptr;
    return owned_;
}

void TraceLog::write(Clock::time_point when, const std::string& event)
{
    double ms = std::chrono::duration<double, std::milli>(when - origin_).count();
    std::fprintf(file_, "%8.3f %s\n", ms, event.c_str());
    std::fflush(file_);
}

}  // namespace device
