// What the program for people (`qv715`) asks of the OS to run the driver
// as a host application does: a folder of its own, the driver found beside
// the program or on the search path, one run of it with a few variables
// set, and the folder removed again.  One definition of each in
// platform/linux and in platform/windows.
#ifndef QV715_HOSTED_PROGRAM_RUN_H
#define QV715_HOSTED_PROGRAM_RUN_H

#include <string>
#include <utility>
#include <vector>

namespace hosted {

// The driver's file name on this OS: qv715dos, qv715dos.exe.
extern const char* const DRIVER_FILE_NAME;

// The folder this program's own file is in ("" when the OS cannot say).
std::string os_program_folder();
// The folders of the search path, in order, as this OS reads it (Linux: an
// empty entry is the current folder; Windows: quotes taken off, and the
// current folder never searched, where anyone who can write there could
// put a program of the driver's name).
std::vector<std::string> os_search_path();
// Whether `path` is a program this user may start.
bool os_is_program(const std::string& path);

// A new empty folder for one run, private to this user: its path, or ""
// with `why` saying why.
std::string os_make_run_folder(std::string& why);
// Removes the files named (those the run may have left) and the folder.
void os_remove_run_folder(const std::string& folder, const std::vector<std::string>& files);

struct ProgramEnd {
    bool started = false;
    bool timed_out = false;  // stopped after the limit
    int exit_status = -1;    // when it ended by itself
    int signal = 0;          // the signal that ended it (Linux)
    std::string why;         // why it could not be started
};

// Runs `program` with `arguments` in `folder`, standard input empty, with
// this process's environment and `variables` set over it; waits at most
// `limit_s` seconds, then stops it.  A Ctrl-C meanwhile reaches the driver,
// which ends its run as it does for any stop, and not this program.
ProgramEnd os_run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder,
                          const std::vector<std::pair<std::string, std::string>>& variables, int limit_s);

// Sets a variable of this process's own environment (the lines of the hosted
// bus are named by them).
void os_set_variable(const std::string& name, const std::string& value);

// Text for people goes out as UTF-8 (the Windows console is told so).
void os_start_text_output();

// A path joined to a name in a folder, with this OS's separator.
std::string os_path_join(const std::string& folder, const std::string& name);

}  // namespace hosted

#endif
