/*
 * Runs the driver once in a folder of its own and reports how it ended. The arguments are checked
 * and the command text is built before anything is created, so a wrong command line leaves nothing
 * behind. After that the order is fixed: make the folder, write the command file, run the driver,
 * read the status and log files, and remove the folder last. Reply data goes to stdout, and
 * messages and the log go to stderr, so the output can be piped.
 */
#include "kit/try_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/exchange_result.h"
#include "platform/hosted/program_run.h"
#include "platform/line_target/line_target.h"

namespace kit {

namespace {

const char* const COMMAND_FILE = "qv715.cmd";
const char* const STATUS_FILE = "qv715.sts";
const char* const LOG_FILE = "qv715.log";

// Longer than the longest run the driver makes (its 30 s limits for CTS,
// the reply's start and its trailer bytes, the 3 s of the body, the 10 s of
// the transmitter) and a lock wait of QV715_LOCK_WAIT: only a driver that
// hangs is stopped.
const int RUN_LIMIT_S = 150;

const char TRY_USAGE[] =
    "usage: qv715 try (--line LINE | --port N) [--log] (LINE1 LINE2 [LINE3] | --command-file FILE)\n";

int usage_error(const std::string& text)
{
    std::fprintf(stderr, "qv715 try: %s\n%s", text.c_str(), TRY_USAGE);
    return EXIT_USAGE;
}

bool read_file(const std::string& path, std::string& bytes)
{
    // Binary mode keeps CR LF as it stands on systems that translate text, which parse_status_file
    // depends on. False means that the file did not open, and `bytes` is then left alone; an empty
    // file still gives true.
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    return static_cast<bool>(f);
}

// The driver's lock wait, added to the limit so that a wait it was asked
// for is never cut short.
int lock_wait_s()
{
    const char* wait = std::getenv("QV715_LOCK_WAIT");
    const double s = wait != nullptr ? std::atof(wait) : 0.0;
    // Rounded up by adding one to the whole seconds: 2.5 gives 3 and 2 gives 3 as well. An unset,
    // zero, negative or unreadable value adds nothing, nor does one of a day or more, and that
    // bound also keeps the cast within an int.
    return s > 0 && s < 86400 ? static_cast<int>(s) + 1 : 0;
}

// `name` beside this program when it is there (the driver of the same
// release), else as found on the search path; "" when neither has it.
std::string find_program(const std::string& name)
{
    const std::string folder = hosted::os_program_folder();
    if (!folder.empty() && hosted::os_is_program(hosted::os_path_join(folder, name)))
        return hosted::os_path_join(folder, name);
    // The first folder that holds the program wins, so the order of the search path decides.
    for (const std::string& dir : hosted::os_search_path())
        if (hosted::os_is_program(hosted::os_path_join(dir, name)))
            return hosted::os_path_join(dir, name);
    return "";
}

}  // namespace

// Joins the lines into the text of a command file, each ended by CR LF. An empty return means
// refusal, with the reason in `why`; it cannot be mistaken for a result, since even two empty
// lines give four bytes.
std::string command_file_for(const std::vector<std::string>& lines, std::string& why)
{
    if (lines.size() < 2 || lines.size() > 3) {
        why = std::to_string(lines.size()) + " command lines given: the command file takes two or three "
                                             "(the second may be empty: MEAS \"\")";
        return "";
    }
    std::string file;
    for (size_t k = 0; k < lines.size(); ++k) {
        for (char c : lines[k]) {
            // CR and LF would split one line into two, and Ctrl-Z is the end-of-file mark of DOS
            // text, which could cut the command short.
            const char* name = c == '\r' ? "CR" : c == '\n' ? "LF" : c == '\x1a' ? "Ctrl-Z" : nullptr;
            if (name != nullptr) {
                why = "line " + std::to_string(k + 1) + " holds a " + name +
                    ", which would change the command text: give the command as separate lines";
                return "";
            }
        }
        file += lines[k] + "\r\n";
    }
    return file;
}

// Returns 0 only when a valid status file says "00". A usage error, a run without a usable status
// and a status other than "00" each go out by their own path, with the reason on stderr.
int try_command(const std::vector<std::string>& arguments)
{
    std::string line, port_text, command_path;
    bool show_log = false;
    std::vector<std::string> lines;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        const bool has_value = k + 1 < arguments.size();
        if (a == "--line" || a == "--port" || a == "--command-file") {
            if (!has_value)
                return usage_error(a + " needs a value");
            (a == "--line" ? line : a == "--port" ? port_text : command_path) = arguments[++k];
        } else if (a == "--log") {
            show_log = true;
        } else if (a == "--") {
            // Everything after a bare "--" is command text, so a command line that itself starts
            // with "--" can still be given.
            lines.insert(lines.end(), arguments.begin() + static_cast<long>(k) + 1, arguments.end());
            break;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            return usage_error("unknown option " + a);
        } else {
            // An empty argument lands here too, which is how the empty second line of a command
            // gets through.
            lines.push_back(a);
        }
    }
    // True when both are missing and when both are given: exactly one has to name the line. An
    // empty value counts as not given.
    if (line.empty() == port_text.empty())
        return usage_error("give the line, with --line (a device, tcp:HOST:PORT, rfc2217:HOST:PORT), or a port "
                           "number, with --port");
    if (!port_text.empty() && (port_text.size() != 1 || port_text[0] < '1' || port_text[0] > '4'))
        return usage_error("--port " + port_text + ": give a COM port number from 1 to 4");
    if (!line.empty() && !lines::parse_line_target(line.c_str(), ""))
        return usage_error("--line " + line + ": a tcp: or rfc2217: line is tcp:HOST:PORT or rfc2217:HOST:PORT");
    std::string command, why;
    if (!command_path.empty()) {
        if (!lines.empty())
            return usage_error("give the command as lines or as --command-file, not both");
        if (!read_file(command_path, command))
            return usage_error("--command-file " + command_path + ": cannot be read");
    } else {
        // Only lines typed as arguments pass through command_file_for; a command file is handed on
        // byte for byte as it was read.
        command = command_file_for(lines, why);
        if (command.empty())
            return usage_error(why);
    }

    const std::string driver = find_program(hosted::DRIVER_FILE_NAME);
    if (driver.empty()) {
        std::fprintf(stderr, "qv715 try: %s is neither beside this program nor on the search path\n",
                     hosted::DRIVER_FILE_NAME);
        return EXIT_NO_STATUS;
    }
    const std::string folder = hosted::os_make_run_folder(why);
    if (folder.empty()) {
        std::fprintf(stderr, "qv715 try: %s\n", why.c_str());
        return EXIT_NO_STATUS;
    }
    // A line given by name runs as COM 1, and the variable added below points that port at it for
    // this run; with --port N the number is passed on and no mapping is added.
    const std::string port = line.empty() ? port_text : "1";
    std::vector<std::pair<std::string, std::string>> variables{
        {"QV715_LOG", hosted::os_path_join(folder, LOG_FILE)}};
    if (!line.empty())
        variables.emplace_back(lines::com_variable(1), line);
    // Stands for every ending without a usable status; only the two branches that have read a
    // valid status file change it.
    int exit_status = EXIT_NO_STATUS;
    std::string status_bytes, log_text;
    if (!write_file(hosted::os_path_join(folder, COMMAND_FILE), command)) {
        std::fprintf(stderr, "qv715 try: the command file could not be written in %s\n", folder.c_str());
    } else {
        const hosted::ProgramEnd end =
            hosted::os_run_program(driver, {port}, folder, variables, RUN_LIMIT_S + lock_wait_s());
        // Both files are read however the run ended. A missing one leaves its string empty, which
        // parse_status_file calls not valid and log_cause turns into no cause.
        const bool has_status = read_file(hosted::os_path_join(folder, STATUS_FILE), status_bytes);
        const bool has_log = read_file(hosted::os_path_join(folder, LOG_FILE), log_text);
        if (show_log && has_log)
            std::fputs(log_text.c_str(), stderr);
        const StatusFile status = parse_status_file(status_bytes);
        // A driver that never started is told first, since its missing status file would only be a
        // consequence. Once the status file is valid, it decides alone and the driver's own exit
        // status is not looked at.
        if (!end.started) {
            std::fprintf(stderr, "qv715 try: %s could not be started: %s\n", driver.c_str(), end.why.c_str());
        } else if (!has_status || !status.valid) {
            // The time limit is asked about before the signal, so a run stopped for its length is
            // described that way even if a signal is recorded as well.
            std::string how = end.timed_out ? "was stopped after " + std::to_string(RUN_LIMIT_S) + " s"
                : end.signal != 0           ? "was ended by signal " + std::to_string(end.signal)
                                            : "ended with exit status " + std::to_string(end.exit_status);
            std::fprintf(stderr, "qv715 try: %s: %s %s\n", has_status ? "the status file is not two lines"
                                                                      : "no status file",
                         driver.c_str(), how.c_str());
        } else if (status.code == "00") {
            // Written by length and not as a C string, so a NUL byte in the reply does not end the
            // output early.
            std::fwrite(status.data.data(), 1, status.data.size(), stdout);
            // Adds the last newline only where the reply lacks one, so an empty reply prints one
            // blank line.
            if (status.data.empty() || status.data.back() != '\n')
                std::fputc('\n', stdout);
            exit_status = 0;
        } else {
            const std::string cause = log_cause(log_text);
            std::fprintf(stderr, "status %s%s%s\n", status.code.c_str(), cause.empty() ? "" : ": ",
                         cause.c_str());
            exit_status = try_exit_status(status.code);
        }
    }
    // Every path since the folder was made comes through here. An early return added above would
    // leave the folder behind, and a further file put into it needs its name in this list.
    hosted::os_remove_run_folder(folder, {COMMAND_FILE, STATUS_FILE, LOG_FILE});
    return exit_status;
}

}  // namespace kit
