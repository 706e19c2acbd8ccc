// Prints the simulated PC's whole trace of every log scenario, one block a
// scenario.  Built against the driver with the log and against the driver
// with the log compiled out; compare_traces.py compares the two.
//
//   trace_dump            QV715_LOG unset
//   trace_dump --log      QV715_LOG set (the traces must then differ)
#include <cstring>
#include <iostream>

#include "log_scenarios.h"

int main(int argc, char** argv)
{
    const bool log_on = argc > 1 && std::strcmp(argv[1], "--log") == 0;
    for (const scenarios::Scenario& s : scenarios::all()) {
        rig::Rig r(s.command_file);
        scenarios::run(r, s, log_on ? "exchange.log" : "");
        std::cout << "== " << s.name << "\n" << sim::describe(r.pc.trace().events());
    }
    return 0;
}
