/*
 * Carries out the program's service calls on the simulated bus, directory and console, and reports
 * most of them to record(). That one function feeds both the trace and the poll detector, which
 * may move time forward. start_program() sets the point from which clock readings, elapsed time
 * and the runaway limit are measured, so it belongs before the program's first call.
 */
#include "platform/sim/simulated_pc.h"

#include <stdexcept>

#include "platform/bios_serial.h"

namespace sim {

void SimulatedPc::record(EventKind kind, uint16_t address, int64_t value, std::string name)
{
    // Runs ahead of the trace test, so jumps work with tracing off too. The step holds the time
    // before any jump, while the event below is stamped after it.
    if (time_jumps_)
        jump_if_polling(Step{kind, address, value, in_bios_, time_.now_ns()});
    if (!trace_enabled_)
        return;
    Event e;
    e.kind = kind;
    e.address = address;
    e.value = value;
    e.time_ns = time_.now_ns();
    e.from_bios = in_bios_;
    e.name = std::move(name);
    trace_.add(std::move(e));
}

void SimulatedPc::check_runaway()
{
    if (time_.now_ns() - program_start_ns_ > runaway_ns_)
        throw RunawayProgram{time_.now_ns()};
}

void SimulatedPc::start_program()
{
    program_start_ns_ = time_.now_ns();
    program_start_tick_ = VirtualTime::ticks_at(program_start_ns_);
    recent_count_ = 0;
}

uint64_t SimulatedPc::next_change_ns()
{
    const uint64_t now = time_.now_ns();
    uint64_t next = bus_.next_change_ns(now);
    const uint64_t tick = VirtualTime::tick_start_ns(VirtualTime::ticks_at(now) + 1);
    if (tick < next)
        next = tick;
    // The first access past the limit throws, as it would have.
    const uint64_t runaway = program_start_ns_ + runaway_ns_ + 1;
    return runaway < next ? runaway : next;
}

// The last 2p steps are two equal passes of p steps, one period apart in
// time, with a clock reading among them: the program polls and nothing it
// reads has changed.  Whole passes are skipped while every access of the
// last one skipped still comes before the next change.
void SimulatedPc::jump_if_polling(const Step& step)
{
    recent_[recent_count_ % recent_.size()] = step;
    ++recent_count_;
    auto back = [this](size_t k) -> const Step& { return recent_[(recent_count_ - 1 - k) % recent_.size()]; };
    for (size_t p = 1; p <= MAX_POLL_STEPS && 2 * p <= recent_count_; ++p) {
        const uint64_t period = back(0).time_ns - back(p).time_ns;
        // A zero period would be a divisor below, and passes that take no time cannot bring the
        // next change nearer.
        if (period == 0)
            continue;
        bool repeats = true;
        bool reads_clock = false;
        for (size_t k = 0; k < p && repeats; ++k) {
            const Step& a = back(k);
            const Step& b = back(k + p);
            repeats = a.kind == b.kind && a.address == b.address && a.value == b.value &&
                a.from_bios == b.from_bios && a.time_ns - b.time_ns == period;
            reads_clock = reads_clock || a.kind == EventKind::Clock;
        }
        if (!repeats || !reads_clock)
            continue;
        const uint64_t now = back(0).time_ns;
        const uint64_t change = next_change_ns();
        // Also covers a change at or before now, for which the unsigned subtraction below would
        // wrap.
        if (change <= now + period)
            return;
        // Subtracting 1 keeps the landing time strictly before the change. With now 1000, period
        // 300 and change 2000, 999 / 300 gives 3 passes and time 1900; with change 1900 it gives
        // 2, since a third would land on the change itself.
        const uint64_t passes = (change - 1 - now) / period;
        time_.advance(passes * period);
        jumped_ns_ += passes * period;
        // Steps from before the jump are no longer one period away from later ones, so two fresh
        // passes are needed before another jump.
        recent_count_ = 0;
        return;
    }
}

uint8_t SimulatedPc::inportb(uint16_t address)
{
    // Time passes first, so the device answers as of the end of the access. The limit is checked
    // before the read because a read may change the device's state.
    time_.advance(io_ns_);
    check_runaway();
    const uint8_t value = bus_.read(address);
    record(EventKind::PortRead, address, value);
    return value;
}

void SimulatedPc::outportb(uint16_t address, uint8_t value)
{
    time_.advance(io_ns_);
    check_runaway();
    bus_.write(address, value);
    record(EventKind::PortWrite, address, value);
}

void SimulatedPc::disable()
{
    interrupts_enabled_ = false;
    record(EventKind::Cli);
}

void SimulatedPc::enable()
{
    interrupts_enabled_ = true;
    record(EventKind::Sti);
}

int SimulatedPc::bioscom(int cmd, uint8_t abyte, int port_index)
{
    record(EventKind::Bios, static_cast<uint16_t>(port_index), (cmd << 8) | abyte);
    // Set after the call's own event, which therefore counts as the program's, while accesses made
    // during bios_serial() are marked as the BIOS's.
    in_bios_ = true;
    const int result = bios_serial(cmd, abyte, port_index);
    in_bios_ = false;
    return result;
}

int32_t SimulatedPc::clock()
{
    if (ticks_per_reading_ > 0) {
        const int64_t now = VirtualTime::ticks_at(time_.now_ns());
        time_.advance_to(VirtualTime::tick_start_ns(now + ticks_per_reading_));
    }
    // Ticks count from the one in which the program started, so the reading is 0 until that tick
    // ends, however late in it the start fell.
    const int64_t ticks = VirtualTime::ticks_at(time_.now_ns()) - program_start_tick_;
    record(EventKind::Clock, 0, ticks);
    return static_cast<int32_t>(ticks);
}

void SimulatedPc::delay(unsigned ms)
{
    record(EventKind::Delay, 0, ms);
    time_.advance(ms * NS_PER_MS);
}

int SimulatedPc::file_remove(const char* name)
{
    const int result = directory_.remove(name);
    record(EventKind::FileRemove, 0, result, name);
    return result;
}

// Traced as a create: the kind of create shows in the value (FILE_EXISTS).
int SimulatedPc::file_create_new(const char* name)
{
    const int handle = directory_.create_new(name);
    record(EventKind::FileCreate, 0, handle, name);
    return handle;
}

int SimulatedPc::file_create(const char* name)
{
    const int handle = directory_.create(name);
    record(EventKind::FileCreate, 0, handle, name);
    return handle;
}

int SimulatedPc::file_open_read(const char* name)
{
    const int handle = directory_.open_read(name);
    record(EventKind::FileOpen, 0, handle, name);
    return handle;
}

int SimulatedPc::file_read(int handle, uint8_t* buffer, int count)
{
    const int result = directory_.read(handle, buffer, count);
    record(EventKind::FileRead, static_cast<uint16_t>(handle), result);
    return result;
}

int SimulatedPc::file_write(int handle, const uint8_t* bytes, int count)
{
    const int result = directory_.write(handle, bytes, count);
    // Holds the bytes the program asked to write, even when result reports a failure. A negative
    // count gives an empty text.
    record(EventKind::FileWrite, static_cast<uint16_t>(handle), result,
           std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count > 0 ? count : 0)));
    return result;
}

void SimulatedPc::file_close(int handle)
{
    directory_.close(handle);
    record(EventKind::FileClose, static_cast<uint16_t>(handle));
}

void SimulatedPc::console_call(const char* what, int64_t argument, std::string text)
{
    record(EventKind::Console, 0, argument, std::string(what) + (text.empty() ? "" : " ") + text);
}

void SimulatedPc::process_exit(int status)
{
    record(EventKind::Exit, 0, status);
    throw ProcessExit{status};
}

int SimulatedPc::environment_value(const char* name, char* value, int capacity) const
{
    const auto found = environment_.find(name);
    // The terminator needs room as well: a value of 5 characters takes a capacity of 6. On -1 the
    // buffer is left untouched.
    if (found == environment_.end() || static_cast<int>(found->second.size()) >= capacity)
        return -1;
    found->second.copy(value, found->second.size());
    value[found->second.size()] = 0;
    return static_cast<int>(found->second.size());
}

uint32_t SimulatedPc::elapsed_tenths_ms()
{
    return static_cast<uint32_t>((time_.now_ns() - program_start_ns_) / (NS_PER_MS / 10));
}

const char* SimulatedPc::line_fault(int port_index) const
{
    const auto found = line_faults_.find(port_index);
    return found == line_faults_.end() ? nullptr : found->second.c_str();
}

const char* SimulatedPc::line_lock_file(int port_index) const
{
    const auto found = line_lock_files_.find(port_index);
    return found == line_lock_files_.end() ? nullptr : found->second.c_str();
}

static SimulatedPc* current = nullptr;

// Keeps a plain pointer and takes no ownership: the PC must outlive its use here, or be
// uninstalled before it is destroyed.
void install(SimulatedPc* pc) { current = pc; }

SimulatedPc& installed()
{
    if (!current)
        throw std::logic_error("no simulated PC installed");
    return *current;
}

}  // namespace sim
