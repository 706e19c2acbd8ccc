// qv715: the program for people beside the driver.  Finds the serial ports
// of this machine, runs one exchange by hand as a host application would,
// and checks a cable with a loop-back plug.  The driver and its files are
// left as they are: `try` runs the driver itself, `cable` speaks to the
// line through the same register access as a run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/cable_command.h"
#include "kit/port_table.h"
#include "kit/try_command.h"
#include "platform/hosted/program_run.h"
#include "platform/hosted/serial_port_list.h"
#include "qv715_version.h"

namespace {

const char USAGE[] =
    "usage: qv715 ports [--all] [--json]\n"
    "       qv715 try (--line LINE | --port N) [--log] (LINE1 LINE2 [LINE3] | --command-file FILE)\n"
    "       qv715 cable (LINE | --port N)\n"
    "       qv715 --version | --help\n"
    "\n"
    "ports  lists the serial ports of this machine (never opening one): adapters with\n"
    "       their stable names, who may open them, whether a run holds one now.\n"
    "try    runs one exchange through qv715dos as a host application does and prints\n"
    "       the reply data, or the status and why; exit status 0, 3, 11, 1 as the status\n"
    "       00, 03, 11, 01.  --log also prints the exchange log.\n"
    "cable  checks the line with a loop-back plug in place of the device: TX to RX,\n"
    "       RTS to CTS, DTR to DSR and DCD.\n"
    "\n"
    "LINE is what QV715_COMn takes: /dev/ttyUSB0, COM5, tcp:HOST:PORT, rfc2217:HOST:PORT.\n"
    "QV715_LOCK_WAIT=S waits up to S seconds for a line another run holds.\n";

int ports_command(const std::vector<std::string>& arguments)
{
    bool all = false, json = false;
    for (const std::string& a : arguments) {
        if (a == "--all")
            all = true;
        else if (a == "--json")
            json = true;
        else {
            std::fprintf(stderr, "qv715 ports: unknown argument %s\nusage: qv715 ports [--all] [--json]\n",
                         a.c_str());
            return kit::EXIT_USAGE;
        }
    }
    const hosted::SerialPortList list = hosted::os_list_serial_ports(all);
    std::fputs((json ? kit::port_json(list) : kit::port_table(list)).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    hosted::os_start_text_output();
    const std::vector<std::string> rest(argv + (argc > 1 ? 2 : 1), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version") {
        std::fputs("qv715 " QV715_VERSION "\n", stdout);
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command == "ports")
        return ports_command(rest);
    if (command == "try")
        return kit::try_command(rest);
    if (command == "cable")
        return kit::cable_command(rest);
    std::fprintf(stderr, "qv715: %s\n%s", command.empty() ? "no command given" : ("unknown command " + command).c_str(),
                 USAGE);
    return kit::EXIT_USAGE;
}
