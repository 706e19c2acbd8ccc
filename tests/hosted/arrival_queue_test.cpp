// The wire's order on a network line: modem changes and the hang-up wait
// behind the characters that came before them, and a full receiver that the
// driver leaves unread while it watches the modem status overruns rather
// than holding a change back for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/arrival_queue/arrival_queue.h"
#include "platform/uart16550/uart16550.h"

namespace {

using arrival::ArrivalQueue;

// Both input lines up, in the layout of the modem status register. The tests compare the whole
// byte, so 0 stands for both lines down and UART_MSR_CTS alone for one of them raised.
const uint8_t CTS_DSR = UART_MSR_CTS | UART_MSR_DSR;
// Counted from a look at the modem status, not from the arrival of a character: a first look at
// 1000 sets the release for 1000 + LET_THROUGH.
const uint64_t LET_THROUGH = ArrivalQueue::LET_THROUGH_AFTER_NS;

// The error bits keep their default, which the capacity test reads back as 0 on the characters
// before the last kept one.
void push_text(ArrivalQueue& q, const std::string& text)
{
    for (char ch : text) {
        uart::RxChar c;
        c.data = static_cast<uint8_t>(ch);
        q.push_char(c);
    }
}

// What a receiver with room takes at once.
std::string take_all(ArrivalQueue& q, uint64_t now = 0)
{
    std::string got;
    uart::RxChar c;
    while (q.receive(now, true, c))
        got += static_cast<char>(c.data);
    return got;
}

// The queue holds a, b, lines down, c, CTS up, in that order. The clock stays at 0, so a change
// can only come through by the characters before it being taken, not by waiting.
TEST(ArrivalQueue, AChangeTakesEffectOnceTheDataBeforeItIsDelivered)
{
    ArrivalQueue q;
    q.push_modem_inputs(CTS_DSR);
    EXPECT_EQ(q.modem_inputs(0), CTS_DSR) << "nothing waited: at once";
    push_text(q, "ab");
    q.push_modem_inputs(0);
    push_text(q, "c");
    q.push_modem_inputs(UART_MSR_CTS);
    EXPECT_EQ(q.modem_inputs(0), CTS_DSR);

    uart::RxChar c;
    EXPECT_FALSE(q.receive(0, false, c)) << "a full receiver takes nothing";
    ASSERT_TRUE(q.receive(0, true, c));
    EXPECT_EQ(q.modem_inputs(0), CTS_DSR) << "the b is still to come";
    ASSERT_TRUE(q.receive(0, true, c));
    EXPECT_EQ(c.data, 'b');
    EXPECT_EQ(q.modem_inputs(0), 0);
    EXPECT_EQ(take_all(q), "c");
    EXPECT_EQ(q.modem_inputs(0), UART_MSR_CTS);
}

// The arrival of a hang-up and its taking effect are two states: hang_up_arrived() is true from
// the push on, hung_up() only after the last character of "body" is out.
TEST(ArrivalQueue, DataBeforeAHangUpIsDeliveredThenTheLinesFall)
{
    ArrivalQueue q;
    q.push_modem_inputs(CTS_DSR);
    push_text(q, "body");
    q.push_hang_up();
    push_text(q, "late");  // nothing comes after a hang-up
    q.push_modem_inputs(CTS_DSR);
    EXPECT_TRUE(q.hang_up_arrived());
    EXPECT_FALSE(q.hung_up());
    // This look has a side effect the test needs: the raised lines now count as seen, so the
    // hang-up can follow the last character without being held for a look.
    EXPECT_EQ(q.modem_inputs(0), CTS_DSR);
    EXPECT_EQ(take_all(q), "body");
    EXPECT_TRUE(q.hung_up());
    EXPECT_EQ(q.modem_inputs(0), 0);
}

// What successive looks at the modem status show, until `count` looks.
std::vector<int> looks(ArrivalQueue& q, int count, uint64_t now = 0)
{
    // Looking changes the queue: once a state has been shown, the next one waiting at the same
    // point may replace it. The number and order of the calls therefore decide the result, even at
    // a fixed time.
    std::vector<int> shown;
    for (int n = 0; n < count; ++n)
        shown.push_back(q.modem_inputs(now));
    return shown;
}

TEST(ArrivalQueue, EveryReportedStateIsSeenByALookBeforeTheNextReplacesIt)
{
    struct Case {
        const char* name;
        // Held as int so that -1 lies outside the range of a status byte.
        std::vector<int> pushed;  // states in one read; -1 the hang-up
        // One look more than there are distinct states, to show that the last state stays. The
        // pulse pushes three states and is looked at four times: CTS, 0, CTS, CTS.
        std::vector<int> shown;   // what the looks show, one each
    } cases[] = {
        {"CTS raised, then the close", {CTS_DSR, -1}, {CTS_DSR, 0, 0}},
        {"a pulse", {UART_MSR_CTS, 0, UART_MSR_CTS}, {UART_MSR_CTS, 0, UART_MSR_CTS, UART_MSR_CTS}},
        {"a repeat is no change", {UART_MSR_CTS, UART_MSR_CTS, CTS_DSR}, {UART_MSR_CTS, CTS_DSR, CTS_DSR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalQueue q;
        for (int state : c.pushed) {
            if (state < 0)
                q.push_hang_up();
            else
                q.push_modem_inputs(static_cast<uint8_t>(state));
        }
        EXPECT_EQ(looks(q, static_cast<int>(c.shown.size())), c.shown);
        // By now every state has been looked at, so a hang-up at the end of the list must have
        // taken effect without any time passing.
        EXPECT_EQ(q.hung_up(), c.pushed.back() < 0);
    }
}

TEST(ArrivalQueue, AStateNobodyLooksAtGivesWayInTime)
{
    ArrivalQueue q;
    q.push_modem_inputs(CTS_DSR);
    q.push_hang_up();
    uart::RxChar c;
    // Pushing takes no time argument, so the hold can start only at a call that brings one. This
    // receive has no character to return, but it starts the hold at 0, which the next two calls
    // measure to the nanosecond.
    EXPECT_FALSE(q.receive(0, true, c));
    EXPECT_FALSE(q.receive(ArrivalQueue::HOLD_UNSEEN_NS - 1, true, c));
    EXPECT_FALSE(q.hung_up()) << "held for a look";
    EXPECT_FALSE(q.receive(ArrivalQueue::HOLD_UNSEEN_NS, true, c));
    EXPECT_TRUE(q.hung_up()) << "a driver reading only its data still learns of the close";
}

TEST(ArrivalQueue, APeerSendingNothingButChangesCannotGrowTheQueue)
{
    ArrivalQueue q;
    // The unread character keeps all the changes at one point of the stream, where the bound
    // applies. The values alternate, so none of them is dropped as a mere repeat.
    push_text(q, "a");
    for (int n = 0; n < 1000; ++n)
        q.push_modem_inputs(n % 2 ? CTS_DSR : UART_MSR_CTS);
    // Differs from both alternating values, so seeing it as the last state proves that the newest
    // change survives when those in between are given up.
    q.push_modem_inputs(UART_MSR_DSR);
    uart::RxChar c;
    ASSERT_TRUE(q.receive(0, true, c));
    const std::vector<int> shown = looks(q, ArrivalQueue::MAX_CHANGES_AT_ONE_POINT + 2);
    EXPECT_EQ(shown.front(), UART_MSR_CTS) << "the first change is seen";
    EXPECT_EQ(shown.back(), UART_MSR_DSR) << "the last within the bound";
}

TEST(ArrivalQueue, AReaderOfTheDataIsNeverOverrunHoweverSlow)
{
    ArrivalQueue q;
    push_text(q, "0123456789abcdefghij");
    q.push_modem_inputs(CTS_DSR);
    uart::RxChar c;
    uint64_t now = 0;
    std::string got;
    // One character a long while, the modem status looked at in between.
    while (q.waiting_chars() > 0) {
        EXPECT_EQ(q.modem_inputs(now), 0);
        now += 10 * LET_THROUGH;
        // A character taken restarts the wait. The second look comes at 10 * LET_THROUGH, long
        // after the first one at 0, yet nothing is due because a character was taken in between.
        EXPECT_FALSE(q.due(false));
        ASSERT_TRUE(q.receive(now, true, c));
        got += static_cast<char>(c.data);
        EXPECT_FALSE(q.receive(now, false, c));
    }
    EXPECT_EQ(got, "0123456789abcdefghij");
    EXPECT_EQ(q.modem_inputs(now), CTS_DSR);
}

TEST(ArrivalQueue, LooksAtTheModemStatusLetTheCharactersThroughInTime)
{
    ArrivalQueue q;
    push_text(q, "xy");
    q.push_modem_inputs(CTS_DSR);
    uart::RxChar c;
    // A refused receive does not start the wait; only the look at 1000 does. The later look, one
    // nanosecond short of the limit, neither restarts it nor ends it.
    EXPECT_FALSE(q.receive(0, false, c));
    EXPECT_EQ(q.let_through_at_ns(), ArrivalQueue::NEVER) << "no look yet";
    EXPECT_EQ(q.modem_inputs(1000), 0);
    EXPECT_EQ(q.let_through_at_ns(), 1000 + LET_THROUGH);
    EXPECT_EQ(q.modem_inputs(1000 + LET_THROUGH - 1), 0);
    EXPECT_FALSE(q.due(false));
    // The look that reaches the limit still shows the old lines, since the characters are in front
    // of the change. It only makes them due, and the receives that follow move them.
    EXPECT_EQ(q.modem_inputs(1000 + LET_THROUGH), 0);
    EXPECT_TRUE(q.due(false)) << "let through at the next access, room or not";
    ASSERT_TRUE(q.receive(2000 + LET_THROUGH, false, c));
    // One release covers everything that waited: y passes at the same time as x, again without
    // room, and so the change behind both is visible at once.
    ASSERT_TRUE(q.receive(2000 + LET_THROUGH, false, c));
    EXPECT_EQ(c.data, 'y');
    EXPECT_EQ(q.modem_inputs(2000 + LET_THROUGH), CTS_DSR);
}

TEST(ArrivalQueue, BeyondItsCapacityCharactersAreLostAsAnOverrunAndChangesFollowTheKeptOnes)
{
    ArrivalQueue q;
    q.set_capacity(3);
    push_text(q, "abcd");
    q.push_modem_inputs(CTS_DSR);
    // A decoder that appends straight to the characters.
    q.chars().push_back(uart::RxChar{'e', 0});
    q.drop_beyond_capacity();
    EXPECT_EQ(q.waiting_chars(), 3u);
    EXPECT_EQ(q.overrun_chars(), 2u);
    std::vector<uint8_t> errors;
    uart::RxChar c;
    std::string got;
    while (q.receive(0, true, c)) {
        got += static_cast<char>(c.data);
        errors.push_back(c.errors);
    }
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(errors, (std::vector<uint8_t>{0, 0, UART_LSR_OE})) << "the last one kept shows the overrun";
    EXPECT_EQ(q.modem_inputs(0), CTS_DSR) << "the change after the lost ones follows the kept ones";
}

// The UART model in front of the queue, as the hosted bus has it.
struct QueueLine : uart::SerialLine {
    // Open to the test, which pushes arrivals here while the UART pulls them out through the two
    // forwarding methods. Outputs and settings of the UART have no effect on the queue.
    ArrivalQueue q;
    void configure(uint32_t, uint8_t) override {}
    void set_modem_outputs(uint8_t) override {}
    void transmit(uint64_t, uint8_t) override {}
    bool receive(uint64_t now, bool room, uart::RxChar& out) override { return q.receive(now, room, out); }
    uint8_t modem_inputs(uint64_t now) override { return q.modem_inputs(now); }
};

// Time moves only when the test changes t, so the wait can be measured exactly in steps.
struct StepTime : uart::TimeSource {
    uint64_t t = 0;
    uint64_t now_ns() override { return t; }
};

struct FullReceiverCase {
    const char* name;
    bool fifo;
    uint8_t first_read;  // what RBR holds once CTS is seen
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would print the case as raw bytes.
void PrintTo(const FullReceiverCase& c, std::ostream* os) { *os << c.name; }

class FullReceiverBeforeACtsChange : public ::testing::TestWithParam<FullReceiverCase> {};

TEST_P(FullReceiverBeforeACtsChange, OverrunsAndTheChangeComesAsOnAWire)
{
    // A reply longer than the receiver holds, then CTS: the driver watches
    // MSR only, as it does while it waits for CTS.
    QueueLine line;
    StepTime time;
    uart::Uart16550 uart(line, time);
    if (GetParam().fifo)
        uart.write(UART_FCR, UART_FCR_ENABLE);
    // 26 characters, more than either receiver holds. The literal is cut after \x02 because a hex
    // escape takes in every hex digit that follows, and would swallow the zeros.
    const std::string reply = "\x02"
                              "000000"
                              "0123456789abcdef"
                              "\x03"
                              "OK";
    push_text(line.q, reply);
    line.q.push_modem_inputs(CTS_DSR);

    uint64_t waited = 0;
    // Every pass reads MSR, and that read is the look that starts the wait and later finds it
    // over. The assertion inside ends the loop should CTS not come.
    while (!(uart.read(UART_MSR) & UART_MSR_CTS)) {
        ASSERT_LT(waited, 2 * LET_THROUGH) << "CTS held back behind unread data";
        time.t += 1000000;
        waited += 1000000;
    }
    EXPECT_GE(waited, LET_THROUGH);
    // Read once and kept for both checks, because on a 16550 reading LSR clears the overrun bit.
    const uint8_t lsr = uart.read(UART_LSR);
    EXPECT_TRUE(lsr & UART_LSR_OE) << "the characters a wire would have lost";
    EXPECT_TRUE(lsr & UART_LSR_DR);
    EXPECT_EQ(uart.read(UART_RX), GetParam().first_read);
}

INSTANTIATE_TEST_SUITE_P(Receivers, FullReceiverBeforeACtsChange,
                         // The 16450's buffer holds the last character, the FIFO its first 16.
                         ::testing::Values(FullReceiverCase{"one_byte_buffer", false, 'K'},
                                           FullReceiverCase{"fifo", true, 0x02}),
                         [](const ::testing::TestParamInfo<FullReceiverCase>& test) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // only letters, digits and underscores; hence no spaces in the case
                             // names.
                             return std::string(test.param.name);
                         });

}  // namespace
