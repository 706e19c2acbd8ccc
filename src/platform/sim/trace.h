// Everything the program does to the simulated PC, in order, with the
// virtual time at which it happened.  Tests read the driver's behaviour off
// this record: which register it touched with what value, when it read the
// clock and what it got, which files it opened, when it ended.
#ifndef QV715_SIM_TRACE_H
#define QV715_SIM_TRACE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class EventKind {
    PortRead,   // address, value
    PortWrite,  // address, value
    Cli,
    Sti,
    Clock,       // value: the tick count returned
    Delay,       // value: milliseconds
    Bios,        // address: port index, value: AH << 8 | AL at the call
    FileRemove,  // name, value: result
    FileCreate,  // name, value: handle, -1, or FILE_EXISTS (-2) for an exclusive create
    FileOpen,    // name, value: handle or -1
    FileRead,    // handle in address, value: result
    FileWrite,   // handle in address, value: result
    FileClose,   // handle in address
    Console,     // name: the console call, value: its argument
    Exit,        // value: exit status
};

struct Event {
    EventKind kind;
    uint16_t address = 0;
    int64_t value = 0;
    uint64_t time_ns = 0;
    // Port accesses made by the BIOS serial service rather than the program.
    bool from_bios = false;
    // How many times in a row this very port read happened (long waits).
    uint32_t repeat = 1;
    std::string name;
};

class Trace {
public:
    void add(Event event);
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }

    // Port accesses by the program itself (the BIOS's left out), in order,
    // with repeated reads written out again, from event index `from` on.
    std::vector<Event> program_port_accesses(size_t from = 0, size_t to = SIZE_MAX) const;
    // Index of the first event of `kind` at or after `from`, or npos.
    size_t find(EventKind kind, size_t from = 0) const;
    size_t find_write(uint16_t address, size_t from = 0) const;
    size_t find_file_op(EventKind kind, const std::string& name, size_t from = 0) const;
    // Values of the clock readings between two event indexes.
    std::vector<int64_t> clock_readings(size_t from = 0, size_t to = SIZE_MAX) const;
    size_t count(EventKind kind, size_t from = 0, size_t to = SIZE_MAX) const;

    static constexpr size_t npos = SIZE_MAX;

private:
    std::vector<Event> events_;
};

// The event's short name ("in", "out", "int14", "remove", ...), the word
// every listing of a trace starts its line with.
const char* kind_name(EventKind kind);

// One line per event, for failure messages.
std::string describe(const Event& event);
std::string describe(const std::vector<Event>& events);

}  // namespace sim

#endif
