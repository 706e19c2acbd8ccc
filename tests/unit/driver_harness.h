// The driver on the simulated PC for the GoogleTest suites: a run as
// support/run_driver starts it, a run that does not end being a failure.
#ifndef QV715_TESTS_DRIVER_HARNESS_H
#define QV715_TESTS_DRIVER_HARNESS_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/simulated_pc.h"
#include "run_driver.h"

namespace harness {

using sim::Bytes;

using driver_run::RunResult;

RunResult run_driver(sim::SimulatedPc& pc, const std::vector<std::string>& arguments);

// Calls one routine of the driver on the PC with `port` selected, as the run
// sequence would; true when the routine ended the process.
bool call_on_port(sim::SimulatedPc& pc, int port, const std::function<void()>& routine);

// The bytes of a text, and a text of bytes, for comparisons.
Bytes bytes_of(const std::string& text);
std::string hex(const Bytes& bytes);

// The status file as the driver writes it: code CR LF text CR LF.
Bytes status_bytes(const std::string& code, const std::string& text);

}  // namespace harness

#endif
