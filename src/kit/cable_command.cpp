/*
 * Turns the words after `cable` into a COM port number, runs the cable check on that port and
 * prints the findings. A line named directly is mapped onto COM1 through that port's variable, so
 * both forms of the command reach check_cable by way of the global `port`, which has to be set
 * first. The result is then judged in order: no UART, a stop, and only then the report and the
 * verdict.
 */
#include "kit/cable_command.h"

#include <cstdio>

#include "link/uart_access.h"
#include "platform/hosted/program_run.h"
#include "platform/line_target/line_target.h"
#include "platform/pc.h"
#include "platform/stop_clock/stop_clock.h"

namespace kit {

namespace {

const char CABLE_USAGE[] = "usage: qv715 cable LINE    (a device, COMn, tcp:HOST:PORT or rfc2217:HOST:PORT)\n"
                           "       qv715 cable --port N  (COM port N as QV715_COMn maps it)\n";

int usage_error(const std::string& text)
{
    std::fprintf(stderr, "qv715 cable: %s\n%s", text.c_str(), CABLE_USAGE);
    return 2;
}

}  // namespace

int cable_command(const std::vector<std::string>& arguments)
{
    int com_number = 1;
    std::string shown;
    if (arguments.size() == 2 && arguments[0] == "--port") {
        const std::string& n = arguments[1];
        // Exactly one digit is taken, so "04" and "12" are refused as well as "5"; the subtraction
        // below then gives 1 to 4, as '3' - '0' is 3.
        if (n.size() != 1 || n[0] < '1' || n[0] > '4')
            return usage_error("--port " + n + ": give a COM port number from 1 to 4");
        com_number = n[0] - '0';
        shown = "COM" + n;
    } else if (arguments.size() == 1 && arguments[0].compare(0, 2, "--") != 0 && !arguments[0].empty()) {
        if (!lines::parse_line_target(arguments[0].c_str(), ""))
            return usage_error(arguments[0] + ": a tcp: or rfc2217: line is tcp:HOST:PORT or rfc2217:HOST:PORT");
        // The hosted bus finds a COM port's line by its variable, as a run does.
        hosted::os_set_variable(lines::com_variable(1), arguments[0]);
        shown = arguments[0];
    } else {
        return usage_error("give one line, or --port N");
    }
    port = com_number;
    std::printf("Checking %s with a loop-back plug (TX to RX, RTS to CTS, DTR to DSR and DCD)...\n", shown.c_str());
    // The check spends its time in timed waits, so the heading is pushed out first; in a buffer it
    // could appear only with the result.
    std::fflush(stdout);
    const CableResult r = check_cable(stop_clock::stop_requested);
    if (!r.uart_found) {
        // `port` counts from 1 and the hosted calls count from 0, so COM3 is asked about as 2.
        const char* why = pc::line_fault(com_number - 1);
        std::printf("%s: the line could not be had%s%s\n", shown.c_str(), why != nullptr ? ": " : "",
                    why != nullptr ? why : "");
        return 11;
    }
    // Asked once more here, because a stop may come after check_cable last asked.
    if (r.stopped || stop_clock::stop_requested()) {
        // The waits ended at the stop, so what they saw says nothing.
        std::printf("Stopped before the check ended: no result.\n");
        return 1;
    }
    const hosted::ModemLines modem_lines = hosted::com_line_modem_lines(com_number - 1);
    for (const std::string& line : cable_report(r, modem_lines))
        std::printf("%s\n", line.c_str());
    const bool whole = cable_is_whole(r, modem_lines);
    std::printf("%s\n", whole ? "The cable carries every wire the driver needs."
                              : "Not every wire came through: see above.");
    return whole ? 0 : 1;
}

}  // namespace kit
