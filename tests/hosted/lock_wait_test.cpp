// QV715_LOCK_WAIT's values, and the wait around a line another run holds.
#include "platform/hosted/lock_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

const uint64_t MS = 1000000;

TEST(LockWaitSetting, ReadsSecondsAndRefusesTheRest)
{
    const struct {
        const char* setting;
        uint64_t ns;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"2", 2000 * MS},
        {"0.5", 500 * MS},
        {"1.25", 1250 * MS},
        {"007", 7000 * MS},
        {"-1", 0},
        {"+1", 0},
        {" 1", 0},
        {"1 ", 0},
        {"1.", 0},
        {".5", 0},
        {"1.2345", 0},
        {"1e3", 0},
        {"soon", 0},
        {"3600", hosted::LOCK_WAIT_LIMIT_NS},
        {"3601", hosted::LOCK_WAIT_LIMIT_NS},
        {"99999999999999999999999", hosted::LOCK_WAIT_LIMIT_NS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hosted::lock_wait_ns(c.setting), c.ns) << (c.setting ? c.setting : "(unset)");
}

struct FakeLine : buswait::WaitingLine {
    void configure(uint32_t, uint8_t) override {}
    void set_modem_outputs(uint8_t) override {}
    void transmit(uint64_t, uint8_t) override {}
    bool receive(uint64_t, bool, uart::RxChar&) override { return false; }
    uint8_t modem_inputs(uint64_t) override { return 0; }
    void wait_for_input(uint64_t) override {}
    bool modem_changes_unannounced() const override { return false; }
};

// The other run lets go after `held_for` attempts, or at `let_go_at` on the
// clock; the clock moves only in sleeps, and in attempts that wait in the
// lock (`waits_in_lock`, as on Linux) until the other run lets go or the
// wait's deadline.
struct Turn {
    int held_for = 0;
    uint64_t let_go_at = UINT64_MAX;
    bool waits_in_lock = false;
    int attempts = 0;
    bool other_failure = false;
    uint64_t now = 1;
    bool stop = false;

    hosted::OpenAttempt attempt()
    {
        return [this](std::string& fault, bool& held,
                      uint64_t wait_until) -> std::unique_ptr<buswait::WaitingLine> {
            ++attempts;
            if (waits_in_lock && wait_until > now && !other_failure)
                now = std::max(now, std::min(wait_until, let_go_at));
            if (now >= let_go_at)
                return std::make_unique<FakeLine>();
            if (other_failure) {
                fault = "no such port";
                return nullptr;
            }
            if (attempts <= held_for) {
                fault = "in use by another run (x.lock)";
                held = true;
                return nullptr;
            }
            return std::make_unique<FakeLine>();
        };
    }
    hosted::WaitClock clock()
    {
        return {[this] { return now; }, [this](uint64_t ns) { now += ns; }, [this] { return stop; }};
    }
};

TEST(LockWait, OpensOnceTheOtherRunLetsGoAndSaysHowLongItWaited)
{
    Turn turn;
    turn.held_for = 3;
    std::string fault, waited;
    EXPECT_NE(hosted::open_in_turn(turn.attempt(), 1000 * MS, turn.clock(), fault, waited), nullptr);
    EXPECT_EQ(turn.attempts, 4);
    EXPECT_EQ(fault, "");
    // The first attempt finds the line held, two more try after a pause each.
    EXPECT_EQ(waited, "waited 0.010 s for another run");
}

TEST(LockWait, GivesUpWhenTheTimeIsUp)
{
    Turn turn;
    turn.held_for = 1000000;
    std::string fault, waited;
    EXPECT_EQ(hosted::open_in_turn(turn.attempt(), 1000 * MS, turn.clock(), fault, waited), nullptr);
    EXPECT_EQ(fault, "in use by another run (x.lock); gave up after waiting 1.000 s");
    EXPECT_EQ(waited, "");
}

// The limit is kept to the nanosecond on the wait's clock, whether the OS
// waits in the lock or the wait tries again and again, and the run opens
// the moment the other lets go where the OS waits in the lock.
TEST(LockWait, KeepsItsLimitExactlyAndTakesTheLineWhenLetGo)
{
    for (const bool waits_in_lock : {false, true}) {
        SCOPED_TRACE(waits_in_lock ? "waits in the lock" : "tries again");
        Turn gives_up;
        gives_up.held_for = 1000000;
        gives_up.waits_in_lock = waits_in_lock;
        std::string fault, waited;
        EXPECT_EQ(hosted::open_in_turn(gives_up.attempt(), 1002 * MS, gives_up.clock(), fault, waited),
                  nullptr);
        EXPECT_EQ(fault, "in use by another run (x.lock); gave up after waiting 1.002 s");
        EXPECT_EQ(gives_up.now, 1 + 1002 * MS);

        Turn let_go;
        let_go.held_for = 1000000;
        let_go.let_go_at = 1 + 777 * MS + 1;
        let_go.waits_in_lock = waits_in_lock;
        EXPECT_NE(hosted::open_in_turn(let_go.attempt(), 1002 * MS, let_go.clock(), fault, waited), nullptr);
        if (waits_in_lock) {
            EXPECT_EQ(let_go.now, let_go.let_go_at);
            EXPECT_EQ(let_go.attempts, 2) << "one try, then one wait in the lock";
            EXPECT_EQ(waited, "waited 0.777 s for another run");
        } else {
            EXPECT_LT(let_go.now - let_go.let_go_at, 5 * MS);
        }
    }
}

TEST(LockWait, NoWaitWithoutALimitOrForAnotherFailure)
{
    for (const bool other_failure : {false, true}) {
        Turn turn;
        turn.held_for = 5;
        turn.other_failure = other_failure;
        std::string fault, waited;
        EXPECT_EQ(
            hosted::open_in_turn(turn.attempt(), other_failure ? 1000 * MS : 0, turn.clock(), fault, waited),
            nullptr);
        EXPECT_EQ(turn.attempts, 1);
        EXPECT_EQ(fault.find("waiting"), std::string::npos) << fault;
    }
}

TEST(LockWait, AStopGivesALineWithNothingBehindIt)
{
    Turn turn;
    turn.held_for = 1000000;
    turn.stop = true;
    std::string fault, waited;
    auto line = hosted::open_in_turn(turn.attempt(), 1000 * MS, turn.clock(), fault, waited);
    ASSERT_NE(line, nullptr);
    uart::RxChar c;
    EXPECT_FALSE(line->receive(0, true, c));
    EXPECT_EQ(fault, "in use by another run (x.lock); stopped after waiting 0.000 s");
}

}  // namespace
