// The QV715_COMn parser.  The target reads the setting by the rule on its
// own: unset or empty is the serial device /dev/ttyS(n-1); "tcp:HOST:PORT"
// (split at the last colon, brackets around the host dropped, the host not
// empty, the port 1 to 5 digits of value 1 to 65535, kept in its shortest
// spelling) is a TCP peer, any other "tcp:" setting none at all;
// "rfc2217:HOST:PORT" the same for a network serial server; anything else
// is a device path, taken as it is.  The lock file of a TCP target
// lies in the lock directory, its name of letters, digits, '.', '-' and '_'
// alone, the same for every spelling of one port.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/hosted/line_open.h"

namespace {

const char* const LOCK_DIR = "/nonexistent/qv715-fuzz-locks";

enum class Kind {
    device,
    tcp,
    rfc2217
};

struct Expected {
    Kind kind;
    std::string path, host, port;
};

std::optional<Expected> expected_of(int n, const char* setting)
{
    if (setting == nullptr || *setting == 0)
        return Expected{Kind::device, "/dev/ttyS" + std::to_string(n - 1), "", ""};
    const std::string s = setting;
    Kind kind = Kind::device;
    std::string rest;
    if (s.size() >= 4 && s[0] == 't' && s[1] == 'c' && s[2] == 'p' && s[3] == ':') {
        kind = Kind::tcp;
        rest = s.substr(4);
    } else if (s.size() >= 8 && s.substr(0, 8) == std::string("rfc2217") + ':') {
        kind = Kind::rfc2217;
        rest = s.substr(8);
    } else {
        return Expected{Kind::device, s, "", ""};
    }
    size_t colon = std::string::npos;
    for (size_t k = 0; k < rest.size(); ++k)
        if (rest[k] == ':')
            colon = k;
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = rest.substr(0, colon);
    const std::string digits = rest.substr(colon + 1);
    if (host.size() >= 2 && host[0] == '[' && host[host.size() - 1] == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || digits.empty() || digits.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return Expected{kind, "", host, std::to_string(value)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QV715_LOCK_DIR", LOCK_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange<int>(1, 4);
    const bool unset = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::string text = in.ConsumeRemainingBytesAsString();
    const char* setting = unset ? nullptr : text.c_str();  // a C string ends at its first zero

    const auto got = hosted::com_line_target(n, setting);
    const auto want = expected_of(n, setting);
    FUZZ_CHECK(got.has_value() == want.has_value(), "accepted %d, expected %d", got.has_value(),
               want.has_value());
    if (!got)
        return 0;
    const Kind kind = got->kind == lines::LineTarget::Kind::tcp ? Kind::tcp
        : got->kind == lines::LineTarget::Kind::rfc2217         ? Kind::rfc2217
                                                                : Kind::device;
    FUZZ_CHECK(kind == want->kind, "kind");
    if (kind == Kind::device) {
        FUZZ_CHECK(got->path == want->path, "path '%s', expected '%s'", got->path.c_str(),
                   want->path.c_str());
        return 0;
    }
    FUZZ_CHECK(got->host == want->host && got->port == want->port, "target %s %s", got->host.c_str(),
               got->port.c_str());

    const std::string lock = hosted::lock_path(*got);
    const std::string dir = std::string(LOCK_DIR) + "/";
    FUZZ_CHECK(lock.compare(0, dir.size(), dir) == 0, "lock file %s outside the lock directory",
               lock.c_str());
    for (size_t k = dir.size(); k < lock.size(); ++k) {
        const char c = lock[k];
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_',
                   "lock name character %02X", static_cast<unsigned char>(c));
    }
    FUZZ_CHECK(lock.size() > dir.size() + 2 && lock.substr(dir.size(), 2) != "..", "lock name %s",
               lock.c_str());
    // The same target spelt with leading zeros shares the lock.
    const std::string prefix = kind == Kind::tcp ? "tcp:" : "rfc2217:";
    const auto padded = hosted::com_line_target(n, (prefix + got->host + ":00" + got->port).c_str());
    if (padded && got->port.size() <= 3 && got->host[0] != '[')
        FUZZ_CHECK(hosted::lock_path(*padded) == lock, "a second spelling has another lock");
    return 0;
}
