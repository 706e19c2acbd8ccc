// The simulated PC under the unit tests: virtual time, the I/O bus with the
// COM ports, the interrupt flag, the BIOS serial service, the tick clock,
// the millisecond delay, an in-memory current directory, a recorded console
// and the process exit, all of it traced.  The functions of platform/pc.h
// act on the PC that is installed.
#ifndef QV715_SIM_SIMULATED_PC_H
#define QV715_SIM_SIMULATED_PC_H

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/sim/memory_directory.h"
#include "platform/sim/port_bus.h"
#include "platform/sim/trace.h"
#include "platform/sim/virtual_time.h"

namespace sim {

// What pc::process_exit throws: the driver's code keeps no resources that a
// destructor would have to free, so leaving it by an exception is sound.
struct ProcessExit {
    int status;
};

// What the PC throws when a program is still polling after two and a half
// virtual minutes from its start, longer than the longest run of the driver
// (four 30 s waits, the acknowledge and body limits and the sending): a wait
// with no bound fails its test instead of hanging it.
struct RunawayProgram {
    uint64_t time_ns;
};

class SimulatedPc {
public:
    // An 8-bit ISA access takes about a microsecond.
    static constexpr uint64_t DEFAULT_IO_NS = 1 * NS_PER_US;

    VirtualTime& time() { return time_; }
    PortBus& bus() { return bus_; }
    MemoryDirectory& directory() { return directory_; }
    Trace& trace() { return trace_; }
    const Trace& trace() const { return trace_; }

    static constexpr uint64_t DEFAULT_RUNAWAY_NS = 150 * NS_PER_S;

    void set_io_ns(uint64_t ns) { io_ns_ = ns; }
    // Counted from start_program().
    void set_runaway_after_ns(uint64_t ns) { runaway_ns_ = ns; }
    // Off: nothing goes into the trace (a long run costs no memory for it).
    void set_trace_enabled(bool on) { trace_enabled_ = on; }
    // On: when the program's last passes are one poll repeated (the same
    // accesses with the same values, a clock reading among them, the same
    // time apart), time moves on by whole passes to just before the next
    // change: a character arriving, CTS changing, the transmitter finishing,
    // the next tick, the runaway limit.  The passes left out would have read
    // exactly what the last one read, so the run goes on as it would have,
    // only its trace lacks them.
    void set_time_jumps(bool on) { time_jumps_ = on; }
    // The virtual time that the jumps have left out.
    uint64_t jumped_ns() const { return jumped_ns_; }
    // The end of a run: what the devices have under way finishes (the
    // UARTs' transmitters hand the line every byte they hold).
    void finish_program() { bus_.finish(); }
    // 0: clock() reads the time as it is.  k > 0: every reading first moves
    // time on to the start of the k-th tick after the present one, so that
    // with k = 1 each reading in a wait is one tick later than the one
    // before, and a wait's limit can be counted in readings.
    void set_clock_ticks_per_reading(int k) { ticks_per_reading_ = k; }
    // The clock counts from the tick that is current now (program start).
    void start_program();

    bool interrupts_enabled() const { return interrupts_enabled_; }

    // The program's environment; reading it leaves no trace.
    void set_environment(const std::string& name, const std::string& value) { environment_[name] = value; }
    // What the platform says about the line of COM(port_index + 1).
    void set_line_fault(int port_index, const std::string& text) { line_faults_[port_index] = text; }
    // The lock file the platform holds for the line of COM(port_index + 1).
    void set_line_lock_file(int port_index, const std::string& name) { line_lock_files_[port_index] = name; }

    // --- the services of platform/pc.h ---
    uint8_t inportb(uint16_t address);
    void outportb(uint16_t address, uint8_t value);
    void disable();
    void enable();
    int bioscom(int cmd, uint8_t abyte, int port_index);
    int32_t clock();
    void delay(unsigned ms);
    int file_remove(const char* name);
    int file_create_new(const char* name);
    int file_create(const char* name);
    int file_open_read(const char* name);
    int file_read(int handle, uint8_t* buffer, int count);
    int file_write(int handle, const uint8_t* bytes, int count);
    void file_close(int handle);
    void console_call(const char* what, int64_t argument = 0, std::string text = {});
    [[noreturn]] void process_exit(int status);
    // The exchange log's services: no trace, no time spent.
    int environment_value(const char* name, char* value, int capacity) const;
    uint32_t elapsed_tenths_ms();
    const char* line_fault(int port_index) const;
    const char* line_lock_file(int port_index) const;

private:
    // What the jumps compare of an event: everything but its time.
    struct Step {
        EventKind kind;
        uint16_t address;
        int64_t value;
        bool from_bios;
        uint64_t time_ns;
    };
    static constexpr size_t MAX_POLL_STEPS = 8;

    void check_runaway();
    void jump_if_polling(const Step& step);
    uint64_t next_change_ns();
    void record(EventKind kind, uint16_t address = 0, int64_t value = 0, std::string name = {});

    VirtualTime time_;
    PortBus bus_;
    MemoryDirectory directory_;
    Trace trace_;
    uint64_t io_ns_ = DEFAULT_IO_NS;
    uint64_t runaway_ns_ = DEFAULT_RUNAWAY_NS;
    int ticks_per_reading_ = 0;
    int64_t program_start_tick_ = 0;
    uint64_t program_start_ns_ = 0;
    std::map<std::string, std::string> environment_;
    std::map<int, std::string> line_faults_;
    std::map<int, std::string> line_lock_files_;
    bool trace_enabled_ = true;
    bool time_jumps_ = false;
    uint64_t jumped_ns_ = 0;
    std::array<Step, 2 * MAX_POLL_STEPS> recent_{};
    size_t recent_count_ = 0;  // steps recorded since the last jump
    bool interrupts_enabled_ = true;
    bool in_bios_ = false;
};

// The PC that the functions of platform/pc.h act on; nullptr uninstalls.
void install(SimulatedPc* pc);
SimulatedPc& installed();

}  // namespace sim

#endif
