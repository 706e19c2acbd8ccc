// Runs a program in this console and, once a trigger file appears, sends the
// console a Ctrl-C, as a user typing it would:
//
//     console_ctrl_c.exe TRIGGER PROGRAM ARG...
//
// The exit status is the program's.  This process outlives the event by a
// handler of its own (the program gets none of it: handlers are not
// inherited).  A console is needed: under wine, one on a terminal.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const DWORD POLL_MS = 10;
const DWORD END_WAIT_MS = 60000;
const int USAGE = 2;
const int NO_CONSOLE_EVENT = 3;

BOOL WINAPI outlive(DWORD) { return TRUE; }

std::string quoted(const char* arg) { return std::string("\"") + arg + "\""; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return USAGE;
    std::string command = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        command += " " + quoted(argv[i]);
    SetConsoleCtrlHandler(outlive, TRUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        return USAGE;
    while (WaitForSingleObject(child.hProcess, POLL_MS) == WAIT_TIMEOUT) {
        if (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            std::fprintf(stderr, "no console event: error %lu\n", GetLastError());
            TerminateProcess(child.hProcess, NO_CONSOLE_EVENT);
        }
        WaitForSingleObject(child.hProcess, END_WAIT_MS);
        break;
    }
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
