#include "platform/sim/simulated_pc.h"

#include <stdexcept>

#include "platform/bios_serial.h"

namespace sim {

void SimulatedPc::record(EventKind kind, uint16_t address, int64_t value, std::string name)
{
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
    if (time_.now_ns() > runaway_ns_)
        throw RunawayProgram{time_.now_ns()};
}

void SimulatedPc::start_program() { program_start_tick_ = VirtualTime::ticks_at(time_.now_ns()); }

uint8_t SimulatedPc::inportb(uint16_t address)
{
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

static SimulatedPc* current = nullptr;

void install(SimulatedPc* pc) { current = pc; }

SimulatedPc& installed()
{
    if (!current)
        throw std::logic_error("no simulated PC installed");
    return *current;
}

}  // namespace sim
