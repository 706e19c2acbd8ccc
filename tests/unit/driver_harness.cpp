/*
 * Wraps the shared run_driver for GoogleTest, calls single driver routines on an installed PC, and
 * builds the bytes and texts that the suites compare.
 */
#include "driver_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include "link/serial_port.h"

namespace harness {

RunResult run_driver(sim::SimulatedPc& pc, const std::vector<std::string>& arguments)
{
    RunResult result = driver_run::run_driver(pc, arguments);
    // A non-fatal failure: the caller still gets the result and can go on with its own checks.
    if (result.ran_away)
        ADD_FAILURE() << "the driver was still running after " << result.ran_away_at_ns / 1000000000 << " s";
    return result;
}

bool call_on_port(sim::SimulatedPc& pc, int selected_port, const std::function<void()>& routine)
{
    driver_run::reset_driver_globals();
    // Must follow the reset, which sets port back to 0.
    port = selected_port;
    sim::install(&pc);
    bool exited = false;
    try {
        routine();
    } catch (const sim::ProcessExit&) {
        exited = true;
    }
    sim::install(nullptr);
    return exited;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string hex(const Bytes& bytes)
{
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", b);
        out += two;
    }
    return out;
}

Bytes status_bytes(const std::string& code, const std::string& text)
{
    return bytes_of(code + "\r\n" + text + "\r\n");
}

}  // namespace harness
