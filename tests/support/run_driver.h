// Runs the driver's main on a simulated PC, as DOS would start the program:
// its globals as in a fresh program image, the PC's clock counting from the
// start, the process exit caught, and at the end the UARTs' transmitters
// drained onto the wire.  No test framework: the unit tests and the fuzz
// targets both start the driver through this.
#ifndef QV715_TESTS_SUPPORT_RUN_DRIVER_H
#define QV715_TESTS_SUPPORT_RUN_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/simulated_pc.h"

namespace driver_run {

struct RunResult {
    bool exited = false;  // ended through the process exit (not by returning)
    int exit_status = -1;
    std::optional<sim::Bytes> status_file;  // qv715.sts after the run, if there is one
    size_t first_event = 0;                 // the run's first event in the PC's trace
    bool ran_away = false;                  // stopped by the PC's runaway limit
    uint64_t ran_away_at_ns = 0;
};

// The driver's main, renamed in the builds of the core that run on the
// simulated PC.
RunResult run_driver(sim::SimulatedPc& pc, const std::vector<std::string>& arguments);

// What the program image holds at start: the buffers and counters zero
// (DOS's .COM start-up clears them), the file handles "none".
void reset_driver_globals();

}  // namespace driver_run

#endif
