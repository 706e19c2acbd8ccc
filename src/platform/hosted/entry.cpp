// The hosted program's entry: what users of command-line programs expect of
// it (--version, --help) on standard output, then the driver's own main,
// built under another name for the hosted programs, which answers every
// argument that is not a port with status "01", these two included.
#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        std::fputs("qv715dos " QV715_VERSION "\n", stdout);
    else if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        std::fputs(USAGE, stdout);
    std::fflush(stdout);
    return qv715dos_main(argc, argv);
}
