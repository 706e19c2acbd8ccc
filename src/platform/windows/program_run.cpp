/*
 * Runs a program as a child process and reports how it ended, with helpers around that run:
 * finding programs, making and removing a temporary folder, setting variables. os_run_program
 * merges the caller's variables into this process's environment, quotes the arguments into one
 * command line, and waits up to a time limit. Failures come back as empty strings, a reason text
 * or fields of ProgramEnd, not as exceptions of this code's own.
 */
#include "platform/hosted/program_run.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/windows/system_error.h"

namespace hosted {

const char* const DRIVER_FILE_NAME = "qv715dos.exe";

namespace {

// One argument as the C runtime of the started program splits its command
// line: in quotes, with the backslashes before a quote doubled.
std::string quoted(const std::string& argument)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling: a\b
        // keeps its one, while a\"b gets three before the quote, two for the backslash and one to
        // escape the quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

bool same_name(const std::string& entry, const std::string& name)
{
    // The entry has the form NAME=value. Asking for '=' right after the name keeps PATH from
    // matching PATHEXT=..., and the size test keeps the index in range.
    if (entry.size() <= name.size() || entry[name.size()] != '=')
        return false;
    for (size_t k = 0; k < name.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(entry[k])) != std::toupper(static_cast<unsigned char>(name[k])))
            return false;
    return true;
}

// Ctrl-C and Ctrl-Break reach every process of the console: this one takes
// them as handled and stays, to read the status the driver writes once it
// has ended its run for them.  A handler, not the ignore flag, which the
// driver would inherit and then never stop.
BOOL WINAPI stay_for_the_status(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

std::string os_program_folder()
{
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and n equals the buffer size, so that counts as failure too.
    if (n == 0 || n >= sizeof path)
        return "";
    const std::string self(path, n);
    const size_t slash = self.find_last_of("\\/");
    return slash == std::string::npos ? "" : self.substr(0, slash);
}

std::vector<std::string> os_search_path()
{
    const char* search = std::getenv("PATH");
    const std::string path = search != nullptr ? search : "";
    std::vector<std::string> folders;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
            dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty())
            folders.push_back(dir);
        // Steps past the semicolon; after the last folder start exceeds the size and ends the
        // loop. "a;;b" gives a and b.
        start = end + 1;
    }
    return folders;
}

bool os_is_program(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string os_make_run_folder(std::string& why)
{
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    std::string base = n > 0 && n <= MAX_PATH ? std::string(temp, n) : ".\\";
    if (base.back() != '\\' && base.back() != '/')
        base += '\\';
    // CreateDirectoryA fails on an existing name, so a returned folder is new. Only a name already
    // taken leads to another attempt; other errors end the search at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = base + "qv715-try-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            why = "could not make a folder for the run (" + folder + "): " + win::system_error_text(GetLastError());
            return "";
        }
    }
    why = "could not make a folder for the run in " + base;
    return "";
}

void os_remove_run_folder(const std::string& folder, const std::vector<std::string>& files)
{
    for (const std::string& name : files)
        DeleteFileA((folder + "\\" + name).c_str());
    // Removes only an empty folder: a file missing from the list keeps it in place.
    RemoveDirectoryA(folder.c_str());
}

ProgramEnd os_run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder,
                          const std::vector<std::pair<std::string, std::string>>& variables, int limit_s)
{
    ProgramEnd end;
    std::string block;
    if (char* strings = GetEnvironmentStringsA()) {
        for (const char* e = strings; *e != 0; e += std::strlen(e) + 1) {
            bool replaced = false;
            for (const auto& v : variables)
                replaced = replaced || same_name(e, v.first);
            // An inherited entry the caller replaces is left out, so the child finds one value per
            // name. The length includes the terminating null, which separates entries in the
            // block.
            if (!replaced)
                block.append(e, std::strlen(e) + 1);
        }
        FreeEnvironmentStringsA(strings);
    }
    for (const auto& v : variables)
        block += v.first + "=" + v.second + '\0';
    // An empty string, one more null, marks the end of the block.
    block += '\0';
    std::string command_line = quoted(program);
    for (const std::string& a : arguments)
        command_line += " " + quoted(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Installed before the child exists, so a Ctrl-C just after the start cannot end this process;
    // both ways out below remove it again.
    SetConsoleCtrlHandler(stay_for_the_status, TRUE);
    if (!CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, &block[0], folder.c_str(),
                        &startup, &process)) {
        end.why = win::system_error_text(GetLastError());
        SetConsoleCtrlHandler(stay_for_the_status, FALSE);
        return end;
    }
    end.started = true;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit_s) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        // Termination is only requested above; without this wait the exit code could still read as
        // "still active".
        WaitForSingleObject(process.hProcess, INFINITE);
        end.timed_out = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    end.exit_status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(stay_for_the_status, FALSE);
    return end;
}

void os_set_variable(const std::string& name, const std::string& value)
{
    // Also updates the process environment, so a later os_run_program passes it on. An empty value
    // removes the variable.
    _putenv_s(name.c_str(), value.c_str());
}

std::string os_path_join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

void os_start_text_output() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace hosted
