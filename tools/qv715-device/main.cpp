// qv715-device: plays the QV715 at the far end of a serial line carried over
// TCP, for the driver's tests and for host applications' own test suites.
// Exit status: 0 once the connection (with --serve: the last one) has closed
// or a stop signal came, 1 for a usage or socket error, 2 when no client came
// in time or the script cannot be used.
#include <cstdio>
#include <string>

#include "device_options.h"
#include "device_script.h"
#include "listener.h"
#include "session.h"
#include "os.h"
#include "trace_log.h"

namespace {

const int EXIT_USAGE = 1;
const int EXIT_NO_CLIENT = 2;
const int EXIT_BAD_SCRIPT = 2;

// Serves clients until the count, a stop signal, or a wait for the next
// client that runs out.  Returns the exit status.
int serve(device::Listener& listener, const device::DeviceOptions& options, device::Script* script,
          device::TraceLog& trace)
{
    // One connection unless serving; serving waits without end unless an
    // accept timeout is given.
    double timeout_s = options.serve && !options.accept_timeout_given ? -1 : options.accept_timeout_s;
    for (size_t served = 0; !options.serve || !options.max_connections || served < options.max_connections;
         ++served) {
        std::string peer;
        bool timed_out = false;
        device::os::Socket client = listener.accept_one(timeout_s, options.serve, peer, timed_out);
        device::Clock::time_point accepted = device::Clock::now();
        if (client == device::os::NO_SOCKET) {
            if (device::os::stop_requested()) {
                trace.write(accepted, "stopped by signal");
                return 0;
            }
            trace.write(accepted, timed_out ? "accept timeout, no client" : "accept failed");
            if (timed_out)
                return served ? 0 : EXIT_NO_CLIENT;
            return EXIT_USAGE;
        }
        trace.set_origin(accepted);
        std::string event = "connect " + peer;
        if (options.serve)
            event += " (connection " + std::to_string(served + 1) + ")";
        trace.write(accepted, event);
        device::Session session(client, options, script, trace);
        session.run();
        trace.flush();
        if (device::os::stop_requested()) {
            // A stop that came as the connection ended is traced here.
            if (!session.stopped())
                trace.write(device::Clock::now(), "stopped by signal");
            return 0;
        }
        if (!options.serve)
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    device::OptionState state;
    std::string error;
    if (!device::parse_options(argc, argv, state, error)) {
        std::fprintf(stderr, "qv715-device: %s\n%s", error.c_str(), device::usage_text().c_str());
        return EXIT_USAGE;
    }
    if (state.help) {
        std::fputs(device::usage_text().c_str(), stdout);
        return 0;
    }
    if (state.version) {
        std::puts(device::version_text().c_str());
        return 0;
    }
    const device::DeviceOptions& options = state.options;
    device::Script script;
    bool scripted = !options.script_file.empty();
    // The whole script is read before anything listens: a bad one leaves no
    // port file and serves nobody.
    if (scripted && !script.load(options.script_file, state, error)) {
        std::fprintf(stderr, "qv715-device: %s\n", error.c_str());
        return EXIT_BAD_SCRIPT;
    }
    if (!device::os::start(error)) {
        std::fprintf(stderr, "qv715-device: %s\n", error.c_str());
        return EXIT_USAGE;
    }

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
    return serve(listener, options, scripted ? &script : nullptr, trace);
}
