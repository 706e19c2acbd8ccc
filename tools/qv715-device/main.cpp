// qv715-device: plays the QV715 at the far end of a serial line carried over
// TCP, for the driver's tests.  Exit status: 0 once the connection has
// closed, 1 for a usage or socket error, 2 when no client came in time.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>

#include "device_options.h"
#include "listener.h"
#include "session.h"
#include "trace_log.h"

namespace {

const int EXIT_USAGE = 1;
const int EXIT_NO_CLIENT = 2;

}  // namespace

int main(int argc, char** argv)
{
    device::DeviceOptions options;
    std::string error;
    bool help = false;
    if (!device::parse_options(argc, argv, options, error, help)) {
        std::fprintf(stderr, "qv715-device: %s\n%s", error.c_str(), device::USAGE);
        return EXIT_USAGE;
    }
    if (help) {
        std::fputs(device::USAGE, stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Reply bytes are timed to the microsecond; the default timer slack of
    // 50 us would stretch every gap.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    device::TraceLog trace;
    if (!trace.open(options.trace_file)) {
        std::fprintf(stderr, "qv715-device: cannot write %s\n", options.trace_file.c_str());
        return EXIT_USAGE;
    }
    device::Listener listener;
    if (!listener.listen_on(options.listen_host, options.listen_port, error)) {
        std::fprintf(stderr, "qv715-device: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!options.port_file.empty() && !device::write_port_file(options.port_file, listener.port())) {
        std::fprintf(stderr, "qv715-device: cannot write %s\n", options.port_file.c_str());
        return EXIT_USAGE;
    }
    std::string peer;
    bool timed_out = false;
    int client = listener.accept_one(options.accept_timeout_s, peer, timed_out);
    device::Clock::time_point accepted = device::Clock::now();
    if (client < 0) {
        trace.write(accepted, timed_out ? "accept timeout, no client" : "accept failed");
        return timed_out ? EXIT_NO_CLIENT : EXIT_USAGE;
    }
    trace.set_origin(accepted);
    trace.write(accepted, "connect " + peer);
    device::Session session(client, options, trace);
    session.run();
    return 0;
}
