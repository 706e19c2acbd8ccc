// Prints, for every log scenario, a digest of the simulated PC's whole trace
// (every field of every event), one line a scenario.  Built against the
// driver with the log and against the driver with the log compiled out;
// compare_traces.py compares the two.
//
//   trace_dump                  QV715_LOG unset
//   trace_dump --log            QV715_LOG set (the digests must then differ)
//   trace_dump [--log] NAME     the whole trace of scenario NAME, to find
//                               where two digests part
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "log_scenarios.h"

namespace {

// FNV-1a, 64 bits, over the bytes of each field in turn.
class Digest {
public:
    template <typename T>
    void add(const T& value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        for (size_t k = 0; k < sizeof value; ++k)
            mix(p[k]);
    }
    void add(const std::string& text)
    {
        add(text.size());
        for (char c : text)
            mix(static_cast<unsigned char>(c));
    }
    uint64_t value() const { return hash_; }

private:
    void mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001b3u; }
    uint64_t hash_ = 0xcbf29ce484222325u;
};

uint64_t digest_of(const std::vector<sim::Event>& events)
{
    Digest d;
    for (const sim::Event& e : events) {
        d.add(e.kind);
        d.add(e.address);
        d.add(e.value);
        d.add(e.time_ns);
        d.add(e.from_bios);
        d.add(e.repeat);
        d.add(e.name);
    }
    return d.value();
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    const bool log_on = next < argc && std::strcmp(argv[next], "--log") == 0;
    next += log_on;
    const char* only = next < argc ? argv[next] : nullptr;
    for (const scenarios::Scenario& s : scenarios::all()) {
        if (only != nullptr && std::strcmp(only, s.name) != 0)
            continue;
        rig::Rig r(s.command_file);
        scenarios::run(r, s, log_on ? "exchange.log" : "");
        const auto& events = r.pc.trace().events();
        if (only != nullptr)
            std::cout << sim::describe(events);
        else
            std::cout << s.name << " " << events.size() << " events, digest " << std::hex << digest_of(events)
                      << std::dec << "\n";
    }
    return 0;
}
