// The floor of the simulator's CPU for one exchange: the least a program can
// do to give the driver the same answer over TCP at 9600 baud pacing.  It
// takes one connection, reads until the command frame of `abc` has come,
// then sends what the simulator sends with its delays 0 (the acknowledge,
// CTS and DSR up and the reply's STX in one write) and each further reply
// byte in a write of its own, on an absolute timer, and reads to the end.
// No trace, no options, no frame recognition beyond the one frame.
//
//   qv715-paced-sender PORT-FILE BODY-LENGTH
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const long GAP_NS = 1042000;
const char STX = 0x02;
const char ETX = 0x03;

std::string reply_frame(size_t body_length)
{
    static const char pattern[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string body = std::string("000000").substr(0, body_length < 6 ? body_length : 6);
    for (size_t j = 0; body.size() < body_length; ++j)
        body += pattern[j % 36];
    return std::string("\x02") + body + std::string("\x03\x00\x00", 3);
}

std::string abc_frame()
{
    std::string frame{STX, 'a', 'b', 'c', ETX};
    unsigned sum = 0;
    for (unsigned char c : frame)
        sum += c;
    frame += static_cast<char>((sum >> 8) & 0xFF);
    frame += static_cast<char>(sum & 0xFF);
    return frame;
}

void add_ns(timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        ++t.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qv715-paced-sender PORT-FILE BODY-LENGTH\n");
        return 1;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const std::string reply = reply_frame(std::strtoul(argv[2], nullptr, 10));
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE* port_file = std::fopen(temporary.c_str(), "w");
    if (!port_file)
        return 1;
    std::fprintf(port_file, "%u\n", ntohs(address.sin_port));
    std::fclose(port_file);
    std::rename(temporary.c_str(), argv[1]);

    int client = accept(listener, nullptr, nullptr);
    close(listener);
    int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const std::string frame = abc_frame();
    std::string seen;
    char buffer[4096];
    while (seen.find(frame) == std::string::npos) {
        ssize_t count = recv(client, buffer, sizeof buffer, 0);
        if (count <= 0)
            return 1;
        seen.append(buffer, static_cast<size_t>(count));
    }
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    // Acknowledge, CTS and DSR up (the null-modem control byte), the STX.
    std::string first = std::string("\x14\xff\x03", 3) + reply[0];
    send(client, first.data(), first.size(), MSG_NOSIGNAL);
    for (size_t k = 1; k < reply.size(); ++k) {
        add_ns(at, GAP_NS);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        send(client, &reply[k], 1, MSG_NOSIGNAL);
    }
    while (recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    close(client);
    return 0;
}
