// The hosted lines over a scripted OS channel: what every OS shell's channel
// must give them, and what they make of it, with no OS in the way (the
// Windows program runs this same code over its winsock channel).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/hosted/rfc2217_line.h"
#include "platform/hosted/tcp_line.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Io = hosted::OsChannel::Io;

// Reads come from a script, one entry a read; writes land in `written`, as
// much of each as `room` allows; time moves only when a wait lets it.
struct ScriptedChannel : hosted::OsChannel {
    std::deque<Bytes> reads;  // an empty entry: nothing to read just now
    bool ended_after_reads = false;
    std::string* written;
    size_t* room;
    uint64_t* now;

    unsigned reads_of_nothing = 0;

    Io read_some(uint8_t* buffer, size_t size, size_t& count) override
    {
        if (reads.empty()) {
            reads_of_nothing += !ended_after_reads;
            return ended_after_reads ? Io::Ended : Io::Nothing;
        }
        Bytes next = reads.front();
        reads.pop_front();
        if (next.empty()) {
            ++reads_of_nothing;
            return Io::Nothing;
        }
        count = std::min(size, next.size());
        std::copy(next.begin(), next.begin() + count, buffer);
        return Io::Done;
    }
    Io write_some(const uint8_t* bytes, size_t size, size_t& count) override
    {
        count = std::min(size, *room);
        *room -= count;
        written->append(reinterpret_cast<const char*>(bytes), count);
        return count > 0 ? Io::Done : Io::Nothing;
    }
    Ready wait_until(uint64_t deadline_ns, bool want_output) override
    {
        Ready ready;
        ready.output = want_output && *room > 0;
        ready.input = !reads.empty() || ended_after_reads;
        if (!ready.output && !ready.input)
            *now = deadline_ns;
        return ready;
    }
    uint64_t now_ns() override { return *now; }
    void sleep_until(uint64_t deadline_ns) override { *now = deadline_ns; }
};

struct Rig {
    std::string written;
    size_t room = 1000;
    uint64_t now = 0;

    std::unique_ptr<ScriptedChannel> channel(std::deque<Bytes> reads, bool ended = false)
    {
        auto c = std::make_unique<ScriptedChannel>();
        c->reads = std::move(reads);
        c->ended_after_reads = ended;
        c->written = &written;
        c->room = &room;
        c->now = &now;
        return c;
    }
};

TEST(OverAnOsChannel, TheTcpLineKeepsTheStreamsOrderToTheClose)
{
    Rig rig;
    // The acknowledge, CTS and DSR up, the STX, then the close.
    auto line = hosted::TcpLine::start(rig.channel({{0x14, 0xFF, 0x03}, {0x02}}, true));
    EXPECT_EQ(rig.written, std::string("\xFF\x00", 2)) << "the lines' state, all off, at once";
    uart::RxChar c;
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x14);
    EXPECT_EQ(line->modem_inputs(0), UART_MSR_CTS | UART_MSR_DSR);
    line->wait_for_input(1000000);  // the short read took all there was: the next read follows a wait
    ASSERT_TRUE(line->receive(0, true, c));
    EXPECT_EQ(c.data, 0x02);
    EXPECT_FALSE(line->receive(0, true, c));
    line->wait_for_input(1000000);
    EXPECT_EQ(line->modem_inputs(0), 0);
    EXPECT_TRUE(line->gone());
    EXPECT_EQ(line->why_gone(), "the line closed");
}

TEST(OverAnOsChannel, OneReadPerArrivalAndNoneThatFindsNothing)
{
    // Each byte on its own, as a device at line pace sends them; between
    // them the driver looks at the line over and over, and the bus waits.
    Rig rig;
    auto owned = rig.channel({{0x41}});
    ScriptedChannel* channel = owned.get();
    auto line = hosted::TcpLine::start(std::move(owned));
    uart::RxChar c;
    std::string got;
    for (uint8_t next : Bytes{0x42, 0x43, 0x44}) {
        for (int look = 0; look < 3; ++look) {
            if (line->receive(0, true, c))
                got += static_cast<char>(c.data);
            line->modem_inputs(0);
        }
        channel->reads.push_back({next});
        line->wait_for_input(1000000);
    }
    while (line->receive(0, true, c))
        got += static_cast<char>(c.data);
    EXPECT_EQ(got, "ABCD");
    EXPECT_EQ(channel->reads_of_nothing, 0u) << "a short read takes all there is";
}

TEST(OverAnOsChannel, OutputTheChannelCannotTakeWaitsAndKeepsItsOrder)
{
    Rig rig;
    auto line = hosted::TcpLine::start(rig.channel({}));
    rig.written.clear();
    rig.room = 1;
    line->transmit(0, 0xFF);  // one piece: FF FF
    line->transmit(0, 0x41);
    EXPECT_EQ(rig.written, "\xFF");
    rig.room = 10;
    line->wait_for_input(1000000);
    EXPECT_EQ(rig.written, "\xFF\xFF\x41");
}

TEST(OverAnOsChannel, AnRfc2217ServerThatNeverAgreesRunsOutAtTheDeadline)
{
    Rig rig;
    rig.now = 5000;
    auto line = hosted::Rfc2217Line::open_until(rig.channel({{}}), 5000 + 3000000000ull);
    EXPECT_FALSE(line);
    EXPECT_EQ(rig.now, 5000 + 3000000000ull) << "waited until the deadline on the channel's clock, no longer";
    EXPECT_FALSE(rig.written.empty()) << "the option requests went out";
}

}  // namespace
