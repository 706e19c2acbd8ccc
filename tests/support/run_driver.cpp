/*
 * Runs the driver's main inside the test process on a simulated PC: it resets the driver's
 * globals, keeps the PC installed while main executes, and turns a return, a process exit or a
 * runaway stop into a RunResult.
 */
#include "run_driver.h"

#include <cstring>

#include "driver/command_file.h"
#include "driver/status_file.h"
#include "link/frames.h"
#include "link/serial_port.h"

int qv715dos_main(int argc, char** argv);

namespace driver_run {

void reset_driver_globals()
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
    // The pointers lead into the strings' own buffers, so storage must not grow or change once
    // this loop has started.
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
        result.ran_away = true;
        result.ran_away_at_ns = e.time_ns;
    }
    sim::install(nullptr);
    pc.finish_program();
    // A run that was stopped reports no status file, even when the directory holds one.
    if (!result.ran_away)
        result.status_file = pc.directory().get(STATUS_FILE_NAME);
    return result;
}

}  // namespace driver_run
