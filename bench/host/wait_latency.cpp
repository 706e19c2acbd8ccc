// How soon a polling loop sees, through the hosted bus, what arrives on a
// quiet TCP line, and what its waiting costs.
//
//   qv715-wait-latency [SAMPLES]
//
// A null-modem peer in this process accepts COM1's connection and then, at
// random moments 5 to 60 ms apart, changes CTS (up, then down, in turn) or
// sends one byte.  The main thread watches COM1 the way the driver waits: a
// status read and a clock() reading in every pass, LSR for a byte, MSR for
// CTS.  Printed as one JSON object: for CTS changes and for bytes, the
// median and the worst time from the peer's write to the pass that saw it,
// in microseconds, and the CPU time of the watching thread over the time
// it watched.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hw/com_ports.h"
#include "hw/uart_regs.h"
#include "platform/linux/monotonic_time.h"
#include "platform/pc.h"

namespace {

// The null-modem protocol's control pair: an escape and the peer's RTS and
// DTR, which reach the UART as CTS and DSR.
const uint8_t CONTROL_ESCAPE = 0xFF;
const uint8_t PEER_RTS_DTR = 0x03;
const uint8_t DATA_BYTE = 0x41;

const uint16_t COM1 = pc::COM_PORT_BASE[0];

struct Sample {
    bool cts;          // a CTS change, else a byte
    uint64_t sent_ns;  // when the peer wrote it
};

std::atomic<uint64_t> sent_ns{0};  // 0 until the peer has written the next sample

uint64_t thread_cpu_ns()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return (static_cast<uint64_t>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000u +
            static_cast<uint64_t>(u.ru_utime.tv_usec + u.ru_stime.tv_usec)) *
        1000u;
}

void peer(int listener, int samples, std::vector<bool> kinds)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    std::mt19937 random(715);
    std::uniform_int_distribution<int> pause_us(5000, 60000);
    bool cts = false;
    for (int n = 0; n < samples; ++n) {
        ::usleep(static_cast<useconds_t>(pause_us(random)));
        uint8_t out[2];
        size_t count;
        if (kinds[static_cast<size_t>(n)]) {
            cts = !cts;
            out[0] = CONTROL_ESCAPE;
            out[1] = cts ? PEER_RTS_DTR : 0;
            count = 2;
        } else {
            out[0] = DATA_BYTE;
            count = 1;
        }
        sent_ns.store(linux_os::monotonic_ns());
        if (::write(fd, out, count) != static_cast<ssize_t>(count))
            std::exit(2);
        while (sent_ns.load() != 0)  // until the watcher has seen it
            ::usleep(1000);
    }
    ::close(fd);
}

uint64_t percentile(std::vector<uint64_t> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 2;
    char lock_dir[] = "/tmp/qv715-wait-latency-XXXXXX";
    if (::mkdtemp(lock_dir) == nullptr)
        return 2;
    ::setenv("QV715_COM1", ("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
    for (const char* other : {"QV715_COM2", "QV715_COM3", "QV715_COM4"})
        ::setenv(other, "/nonexistent/qv715-no-line", 1);
    ::setenv("QV715_LOCK_DIR", lock_dir, 1);

    std::vector<bool> kinds;
    for (int n = 0; n < samples; ++n)
        kinds.push_back(n % 2 == 0);  // CTS up, a byte, CTS down, a byte, ...
    std::thread device(peer, listener, samples, kinds);

    std::vector<uint64_t> cts_us, byte_us;
    bool cts = false;
    uint64_t watched_ns = 0, cpu_ns = 0;
    for (int n = 0; n < samples; ++n) {
        const bool want_cts = kinds[static_cast<size_t>(n)];
        if (want_cts)
            cts = !cts;
        const uint64_t cpu_before = thread_cpu_ns();
        const uint64_t started = linux_os::monotonic_ns();
        for (;;) {
            bool seen;
            if (want_cts)
                seen = ((pc::inportb(COM1 + UART_MSR) & UART_MSR_CTS) != 0) == cts;
            else
                seen = (pc::inportb(COM1 + UART_LSR) & UART_LSR_DR) != 0;
            const uint64_t now = linux_os::monotonic_ns();
            (void)pc::clock();
            if (seen) {
                const uint64_t sent = sent_ns.load();
                (want_cts ? cts_us : byte_us).push_back(sent != 0 && now > sent ? (now - sent) / 1000 : 0);
                watched_ns += now - started;
                cpu_ns += thread_cpu_ns() - cpu_before;
                if (!want_cts)
                    (void)pc::inportb(COM1 + UART_RX);
                sent_ns.store(0);
                break;
            }
        }
    }
    device.join();
    ::rmdir(lock_dir);
    std::printf(
        "{\"samples\": %d, \"cts_median_us\": %llu, \"cts_worst_us\": %llu, \"byte_median_us\": %llu, "
        "\"byte_worst_us\": %llu, \"watched_s\": %.3f, \"cpu_s\": %.4f}\n",
        samples, static_cast<unsigned long long>(percentile(cts_us, 0.5)),
        static_cast<unsigned long long>(percentile(cts_us, 1.0)),
        static_cast<unsigned long long>(percentile(byte_us, 0.5)),
        static_cast<unsigned long long>(percentile(byte_us, 1.0)), static_cast<double>(watched_ns) / 1e9,
        static_cast<double>(cpu_ns) / 1e9);
    return 0;
}
