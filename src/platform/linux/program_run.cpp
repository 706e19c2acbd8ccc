/*
 * Finds programs and runs one as a child process in a folder of its own, within a time limit. The
 * run folder is made first, the child is spawned with that folder as its working directory, and
 * the folder is removed afterwards by naming the files in it. The result tells a failed start from
 * an exit status, a signal or a timeout.
 */
#include "platform/hosted/program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hosted {

const char* const DRIVER_FILE_NAME = "qv715dos";

namespace {

void sleep_ms(long ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep writes the time left back into t, so a
    // signal does not restart the full wait.
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::string os_program_folder()
{
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    const std::string self(path, static_cast<size_t>(n));
    const size_t slash = self.find_last_of('/');
    // "/usr/bin/x" gives "/usr/bin", and "/x" gives "/" rather than an empty string.
    return slash == std::string::npos ? "" : self.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> os_search_path()
{
    const char* search = std::getenv("PATH");
    const std::string path = search != nullptr ? search : "";
    std::vector<std::string> folders;
    size_t start = 0;
    // The <= lets an empty part at the end count: "/bin:" gives "/bin" and then ".". An unset or
    // empty PATH gives just ".".
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        folders.push_back(end > start ? path.substr(start, end - start) : ".");
        start = end + 1;
    }
    return folders;
}

bool os_is_program(const std::string& path)
{
    // Folders often carry execute permission too, so access alone would accept them; the
    // regular-file test rules them out.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string os_make_run_folder(std::string& why)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qv715-try-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name on
    // success.
    if (::mkdtemp(&pattern[0]) == nullptr) {
        why = "could not make a folder for the run (" + pattern + "): " + std::strerror(errno);
        return "";
    }
    return pattern;
}

void os_remove_run_folder(const std::string& folder, const std::vector<std::string>& files)
{
    // Only the named files are deleted; rmdir refuses a folder that still holds anything else,
    // which then stays.
    for (const std::string& name : files)
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

ProgramEnd os_run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder,
                          const std::vector<std::pair<std::string, std::string>>& variables, int limit_s)
{
    ProgramEnd end;
    std::vector<std::string> texts;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        // The "=" is part of the comparison, so a variable A replaces "A=1" but leaves "AB=1"
        // alone.
        for (const auto& v : variables)
            replaced = replaced || std::strncmp(*e, (v.first + "=").c_str(), v.first.size() + 1) == 0;
        if (!replaced)
            texts.emplace_back(*e);
    }
    for (const auto& v : variables)
        texts.push_back(v.first + "=" + v.second);
    // The pointers lead into the strings of texts, so they are taken only once texts is complete:
    // a later push_back could move the strings.
    std::vector<char*> env;
    for (std::string& t : texts)
        env.push_back(&t[0]);
    env.push_back(nullptr);
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argument_texts)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // A Ctrl-C at the terminal reaches the driver, which lowers its lines
    // and writes its status; this program stays to read it.  The driver
    // starts with the default actions, in its folder, standard input empty.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    // Ignored signals stay ignored across an exec, so without this the child would inherit SIG_IGN
    // for both signals set above.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        end.why = program + ": " + std::strerror(error);
    } else {
        end.started = true;
        int status = 0;
        const long limit_ms = static_cast<long>(limit_s) * 1000;
        long waited_ms = 0;
        pid_t done;
        // WNOHANG returns 0 while the child runs. A limit of 2 s allows 200 sleeps of 10 ms; the
        // count adds up the sleeps, not the clock, so the real limit is slightly longer.
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && waited_ms < limit_ms) {
            sleep_ms(10);
            waited_ms += 10;
        }
        // The child is asked to end, then waited for without a limit so that it is reaped;
        // timed_out can therefore come with either an exit status or a signal.
        if (done == 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
            end.timed_out = true;
        }
        if (WIFEXITED(status))
            end.exit_status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            end.signal = WTERMSIG(status);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return end;
}

void os_set_variable(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::string os_path_join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace hosted

namespace hosted {

void os_start_text_output() {}

}  // namespace hosted
