#include "driver_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "driver/command_file.h"
#include "driver/status_file.h"
#include "link/frames.h"
#include "link/serial_port.h"

// The driver's main, renamed in the test build of the core.
int qv715dos_main(int argc, char** argv);

namespace harness {

// What the program image holds at start: the buffers and counters zero
// (DOS's .COM start-up clears them), the file handles "none".
static void reset_driver_globals()
{
    std::memset(comand_cmd, 0, sizeof comand_cmd);
    std::memset(resposta_sts, 0, sizeof resposta_sts);
    std::memset(chk_s, 0, sizeof chk_s);
    timeout = 0;
    port = 0;
    arquivo_leitura = -1;
    arquivo_escrita = -1;
}

RunResult run_driver(sim::SimulatedPc& pc, const std::vector<std::string>& arguments)
{
    std::vector<std::string> storage{"QV715DOS"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    reset_driver_globals();
    RunResult result;
    result.first_event = pc.trace().events().size();
    pc.start_program();
    sim::install(&pc);
    try {
        result.exit_status = qv715dos_main(static_cast<int>(storage.size()), argv.data());
    } catch (const sim::ProcessExit& e) {
        result.exited = true;
        result.exit_status = e.status;
    } catch (const sim::RunawayProgram& e) {
        sim::install(nullptr);
        ADD_FAILURE() << "the driver was still running after " << e.time_ns / 1000000000 << " s";
        return result;
    }
    sim::install(nullptr);
    result.status_file = pc.directory().get(STATUS_FILE_NAME);
    return result;
}

bool call_on_port(sim::SimulatedPc& pc, int selected_port, const std::function<void()>& routine)
{
    reset_driver_globals();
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
