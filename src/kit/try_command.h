// `qv715 try`: one exchange by hand, run exactly as a host application runs
// it: a folder of its own with the command file, the driver started there
// with the port's number and the exchange log on, then the status file and
// the log read back.
#ifndef QV715_KIT_TRY_COMMAND_H
#define QV715_KIT_TRY_COMMAND_H

#include <string>
#include <vector>

namespace kit {

// Exit status for the program's own failures: a wrong command line (2), and
// a run that left no status (the driver not found, not started, stopped).
const int EXIT_USAGE = 2;
const int EXIT_NO_STATUS = 4;

// The arguments after "try"; the exit status of the whole program.
int try_command(const std::vector<std::string>& arguments);

// The command file for two or three lines, each ended by CR LF; "" with
// `why` set for a line that would change the command text (CR, LF, Ctrl-Z,
// NUL) or a wrong number of lines.
std::string command_file_for(const std::vector<std::string>& lines, std::string& why);

}  // namespace kit

#endif
