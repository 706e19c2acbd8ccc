/*
 * Owns the listening socket from binding until the destructor or the first accepted client closes
 * it, and publishes a port number through a file.
 */
#include "listener.h"

#include <cstdio>

namespace device {

Listener::~Listener()
{
    if (socket_ != os::NO_SOCKET)
        os::close_socket(socket_);
}

bool Listener::listen_on(const std::string& host, uint16_t port, std::string& error)
{
    return os::listen_tcp(host, port, socket_, port_, error);
}

os::Socket Listener::accept_one(double timeout_s, bool keep_listening, std::string& peer, bool& timed_out)
{
    timed_out = false;
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
    // A negative timeout passes no deadline, so the value computed above goes unused.
    os::Wait waited = os::wait_for(socket_, false, timeout_s < 0 ? nullptr : &deadline);
    if (waited != os::Wait::Ready) {
        timed_out = waited == os::Wait::TimedOut;
        return os::NO_SOCKET;
    }
    os::Socket client = os::accept_client(socket_, peer);
    if (client != os::NO_SOCKET && !keep_listening) {
        os::close_socket(socket_);
        // Cleared so that the destructor does not close the same handle again.
        socket_ = os::NO_SOCKET;
    }
    return client;
}

bool write_port_file(const std::string& path, uint16_t port)
{
    std::string temporary = path + ".tmp";
    // Binary: "PORT\n" on every system, never CR LF.
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fprintf(file, "%u\n", static_cast<unsigned>(port)) > 0;
    // fclose stands first so that it runs even after a failed print; its result counts because
    // buffered output may fail only here.
    ok = std::fclose(file) == 0 && ok;
    return ok && os::replace_file(temporary, path);
}

}  // namespace device
