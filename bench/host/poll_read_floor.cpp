// The floor of the CPU a received byte costs: the least a program can do
// to take a device's reply off a TCP connection as it comes, one poll and
// one read per arrival, with nothing done with the bytes.
//
//     qv715-poll-read-floor PORT FRAME_HEX IDLE_MS
//     qv715-poll-read-floor --ticks N
//
// Connects to 127.0.0.1:PORT, sends the frame, reads until nothing has come
// for IDLE_MS, and prints how many bytes came and how many reads took them.
// With --ticks, the floor of a quiet wait instead: N waits of one PC tick
// each on a socket where nothing comes, as a driver that must see every
// tick of its clock wakes.
#include <sys/prctl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// 65536 / 1193182 s.
const long TICK_NS = 54925439;

int quiet_ticks(int count)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 1;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as the driver has it
    for (int n = 0; n < count; ++n) {
        pollfd p{fds[0], POLLIN, 0};
        const timespec tick{0, TICK_NS};
        ::ppoll(&p, 1, &tick, nullptr);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--ticks")
        return quiet_ticks(std::atoi(argv[2]));
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT FRAME_HEX IDLE_MS | --ticks N\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string hex = argv[2];
    const int idle_ms = std::atoi(argv[3]);
    std::vector<unsigned char> frame;
    for (size_t n = 0; n + 1 < hex.size(); n += 2)
        frame.push_back(static_cast<unsigned char>(std::stoul(hex.substr(n, 2), nullptr, 16)));

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
        std::perror("write");
        return 1;
    }
    long bytes = 0, reads = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, idle_ms) <= 0)
            break;
        unsigned char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ++reads;
        if (n <= 0)
            break;
        bytes += n;
    }
    std::printf("%ld %ld\n", bytes, reads);
    return 0;
}
