// The hosted program's entry: what users of command-line programs expect of
// it (--version, --help) on standard output, then the driver's own main,
// built under another name for the hosted programs, which answers every
// argument that is not a port with status "01", these two included.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/error_output.h"
#include "qv715_version.h"

int qv715dos_main(int argc, char** argv);

namespace {

const char USAGE[] =
    "usage: qv715dos N          pass qv715.cmd to the device on COMN (N = 1 to 4), answer in qv715.sts\n"
    "       qv715dos --version  print the version\n"
    "       qv715dos --help     print this text\n"
    "\n"
    "QV715_COM1 to QV715_COM4 name each port's line: a device (/dev/ttyUSB0, COM5),\n"
    "tcp:HOST:PORT or rfc2217:HOST:PORT.  QV715_LOG=FILE writes the exchange log.\n"
    "QV715_LOCK_WAIT=S waits up to S seconds for a line another run holds.\n"
    "--version and --help, like every argument that is not a port, leave status 01.\n";

// A person who types the program's name alone sees nothing happen: the run
// ends with status 01 like any run without a port.  At its end, one line
// on the terminal says what it did and where to read on.  What the status
// file holds is read back, so that the line never claims a write that failed.
void tell_the_bare_run()
{
    char status[2] = {0, 0};
    std::FILE* file = std::fopen("qv715.sts", "rb");
    const bool written = file != nullptr && std::fread(status, 1, 2, file) == 2 && status[0] == '0' &&
        status[1] == '1';
    if (file != nullptr)
        std::fclose(file);
    std::fputs(written ? "qv715dos: no port number given; wrote status 01 to qv715.sts. Try 'qv715dos --help'.\n"
                       : "qv715dos: no port number given; could not write status 01 to qv715.sts. "
                         "Try 'qv715dos --help'.\n",
               stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        std::fputs("qv715dos " QV715_VERSION "\n", stdout);
    else if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        std::fputs(USAGE, stdout);
    std::fflush(stdout);
    // Only a run with no argument at all: a host application always names
    // a port, and a run with one never prints, whatever its standard error.
    if (argc == 1 && hosted::os_error_output_is_terminal())
        std::atexit(tell_the_bare_run);
    return qv715dos_main(argc, argv);
}
