#include "trace_log.h"

namespace device {

TraceLog::~TraceLog()
{
    flush();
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

namespace {

// "%8.3f " of the milliseconds, in integers: with a trace line a reply
// byte, printf's formatting of a double was the device's own largest part.
void append_stamp(std::string& out, Clock::duration since)
{
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.3f ", static_cast<double>(ns) / 1e6);
        out += stamp;
        return;
    }
    // To the nearest microsecond (a half up: printf's double may round an
    // exact half of a nanosecond count either way).
    long long us = ns / 1000;
    if (ns % 1000 >= 500)
        ++us;
    char digits[32];
    int at = sizeof digits;
    digits[--at] = ' ';
    long long value = us;
    for (int k = 0; k < 3; ++k) {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    digits[--at] = '.';
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    // Right-aligned in eight characters, the space after them.
    const int width = static_cast<int>(sizeof digits) - at - 1;
    if (width < 8)
        out.append(static_cast<size_t>(8 - width), ' ');
    out.append(digits + at, sizeof digits - static_cast<size_t>(at));
}

}  // namespace

void TraceLog::write(Clock::time_point when, const std::string& event)
{
    append_stamp(kept_, when - origin_);
    kept_ += event;
    kept_ += '\n';
    if (kept_.size() >= FLUSH_AT)
        flush();
}

void TraceLog::flush()
{
    if (!file_ || kept_.empty())
        return;
    std::fwrite(kept_.data(), 1, kept_.size(), file_);
    std::fflush(file_);
    kept_.clear();
}

}  // namespace device
