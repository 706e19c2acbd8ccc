/*
 * Reads back the text a run leaves: splits the status file into code and reply data, and searches
 * the log for the reason of a failure. Neither parser raises an error. Input of the wrong shape
 * gives a StatusFile that is not valid, or an empty string, and the caller has to test for that.
 */
#include "kit/exchange_result.h"

#include <cctype>

namespace kit {

StatusFile parse_status_file(const std::string& bytes)
{
    StatusFile s;
    const size_t end = bytes.find("\r\n");
    // The length test demands a second CR LF apart from the first: "00\r\n" is refused, while
    // "00\r\n\r\n" passes with an empty reply.
    if (end == std::string::npos || bytes.size() < end + 4 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
        return s;
    s.valid = true;
    s.code = bytes.substr(0, end);
    if (s.code != "00")
        return s;
    const std::string rest = bytes.substr(end + 2, bytes.size() - end - 4);
    // A CR is dropped only before an LF, so "AB\r\nCD" becomes "AB\nCD" and a lone CR in the reply
    // stays.
    for (size_t k = 0; k < rest.size(); ++k) {
        if (rest[k] == '\r' && k + 1 < rest.size() && rest[k + 1] == '\n')
            continue;
        s.data += rest[k];
    }
    return s;
}

namespace {

// A log entry is the time in milliseconds to a tenth, right-aligned, then
// the event; "" for a line that is no entry.
std::string event_of(const std::string& line)
{
    size_t k = 0;
    while (k < line.size() && line[k] == ' ')
        ++k;
    const size_t digits = k;
    while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k])))
        ++k;
    // After the digits come a dot, one digit and a space: "  12.5 cause: x" gives "cause: x".
    if (k == digits || k + 2 >= line.size() || line[k] != '.' ||
        !std::isdigit(static_cast<unsigned char>(line[k + 1])) || line[k + 2] != ' ')
        return "";
    std::string event = line.substr(k + 3);
    if (!event.empty() && event.back() == '\r')
        event.pop_back();
    return event;
}

}  // namespace

std::string log_cause(const std::string& log_text)
{
    std::string cause, line;
    size_t start = 0;
    while (start < log_text.size()) {
        size_t end = log_text.find('\n', start);
        if (end == std::string::npos)
            end = log_text.size();
        const std::string event = event_of(log_text.substr(start, end - start));
        // The first entry with text wins; later ones of the same kind are passed over.
        if (cause.empty() && event.compare(0, 7, "cause: ") == 0)
            cause = event.substr(7);
        else if (line.empty() && event.compare(0, 6, "line: ") == 0)
            line = event.substr(6);
        start = end + 1;
    }
    if (cause.empty())
        return line;
    return line.empty() ? cause : cause + " (" + line + ")";
}

int try_exit_status(const std::string& code)
{
    if (code == "00")
        return 0;
    if (code == "03")
        return 3;
    if (code == "11")
        return 11;
    return 1;
}

}  // namespace kit
