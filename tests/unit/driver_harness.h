// Runs the driver's main on a simulated PC, as DOS would start the program:
// its globals as in a fresh program image, the PC's clock counting from the
// start, and the process exit caught.
#ifndef QV715_TESTS_DRIVER_HARNESS_H
#define QV715_TESTS_DRIVER_HARNESS_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/simulated_pc.h"

namespace harness {

using sim::Bytes;

struct RunResult {
    bool exited = false;  // ended through the process exit (not by returning)
    int exit_status = -1;
    std::optional<Bytes> status_file;  // qv715.sts after the run, if there is one
    size_t first_event = 0;            // the run's first event in the PC's trace
};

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
