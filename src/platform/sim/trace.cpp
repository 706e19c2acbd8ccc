/*
 * Keeps the simulated PC's events in one vector, in the order they are added, and answers
 * questions about stretches of it. A run of identical port reads is folded into one entry with a
 * repeat count, so indexes number entries, not accesses. The find functions return such an index,
 * which can serve as a bound for the range queries. Ranges include `from` and exclude `to`.
 */
#include "platform/sim/trace.h"

#include <algorithm>
#include <cstdio>

namespace sim {

void Trace::add(Event event)
{
    // Only the newest entry is compared, so any other event in between starts a new entry. Reads
    // giving 0x20, 0x20, 0x60 leave two entries, with repeats 2 and 1. A folded entry keeps the
    // time of its first read.
    if (event.kind == EventKind::PortRead && !events_.empty()) {
        Event& last = events_.back();
        if (last.kind == EventKind::PortRead && last.address == event.address && last.value == event.value &&
            last.from_bios == event.from_bios) {
            ++last.repeat;
            return;
        }
    }
    events_.push_back(std::move(event));
}

std::vector<Event> Trace::program_port_accesses(size_t from, size_t to) const
{
    std::vector<Event> out;
    // Clamping `to` lets the default SIZE_MAX mean the end of the trace; a `from` past the end
    // gives an empty result.
    for (size_t k = from; k < std::min(to, events_.size()); ++k) {
        const Event& e = events_[k];
        if ((e.kind != EventKind::PortRead && e.kind != EventKind::PortWrite) || e.from_bios)
            continue;
        Event one = e;
        // Each copy stands for a single access, though all copies of a folded read carry the first
        // one's time.
        one.repeat = 1;
        for (uint32_t r = 0; r < e.repeat; ++r)
            out.push_back(one);
    }
    return out;
}

size_t Trace::find(EventKind kind, size_t from) const
{
    for (size_t k = from; k < events_.size(); ++k)
        if (events_[k].kind == kind)
            return k;
    return npos;
}

size_t Trace::find_write(uint16_t address, size_t from) const
{
    for (size_t k = from; k < events_.size(); ++k)
        if (events_[k].kind == EventKind::PortWrite && events_[k].address == address)
            return k;
    return npos;
}

size_t Trace::find_file_op(EventKind kind, const std::string& name, size_t from) const
{
    for (size_t k = from; k < events_.size(); ++k)
        if (events_[k].kind == kind && events_[k].name == name)
            return k;
    return npos;
}

std::vector<int64_t> Trace::clock_readings(size_t from, size_t to) const
{
    std::vector<int64_t> out;
    for (size_t k = from; k < std::min(to, events_.size()); ++k)
        if (events_[k].kind == EventKind::Clock)
            out.push_back(events_[k].value);
    return out;
}

size_t Trace::count(EventKind kind, size_t from, size_t to) const
{
    size_t n = 0;
    for (size_t k = from; k < std::min(to, events_.size()); ++k)
        if (events_[k].kind == kind)
            n += events_[k].repeat;
    // Weighted by repeat, so a read folded three times counts as 3, not as one entry.
    return n;
}

const char* kind_name(EventKind kind)
{
    switch (kind) {
    case EventKind::PortRead:
        return "in";
    case EventKind::PortWrite:
        return "out";
    case EventKind::Cli:
        return "cli";
    case EventKind::Sti:
        return "sti";
    case EventKind::Clock:
        return "clock";
    case EventKind::Delay:
        return "delay";
    case EventKind::Bios:
        return "int14";
    case EventKind::FileRemove:
        return "remove";
    case EventKind::FileCreate:
        return "create";
    case EventKind::FileOpen:
        return "open";
    case EventKind::FileRead:
        return "read";
    case EventKind::FileWrite:
        return "write";
    case EventKind::FileClose:
        return "close";
    case EventKind::Console:
        return "console";
    case EventKind::Exit:
        return "exit";
    }
    return "?";
}

std::string describe(const Event& e)
{
    char text[96];
    // The value is shown signed and then as its 64-bit pattern: -1 prints as -1
    // (0xFFFFFFFFFFFFFFFF). A time of 1500000 ns prints as 1.500000 ms.
    std::snprintf(text, sizeof text, "%14.6f ms  %-7s %s%04X  %lld (0x%llX)",
                  static_cast<double>(e.time_ns) / 1e6, kind_name(e.kind), e.from_bios ? "bios " : "",
                  e.address, static_cast<long long>(e.value), static_cast<unsigned long long>(e.value));
    std::string line = text;
    if (e.repeat > 1)
        line += " x" + std::to_string(e.repeat);
    // Appended outside the fixed buffer, so a long name is not cut off.
    if (!e.name.empty())
        line += "  " + e.name;
    return line;
}

std::string describe(const std::vector<Event>& events)
{
    std::string out;
    for (const Event& e : events)
        out += describe(e) + "\n";
    return out;
}

}  // namespace sim
