#include "platform/hosted/lock_wait.h"

namespace hosted {

namespace {

const uint64_t NS_PER_MS = 1000000;
const uint64_t NS_PER_S = 1000 * NS_PER_MS;
// Between attempts, where the OS cannot wait in the lock itself: short
// beside an exchange, long beside the attempt (a lock file opened and
// tried).
const uint64_t RETRY_NS = 5 * NS_PER_MS;
const int FRACTION_DIGITS = 3;

// What stands behind a port whose run was stopped while it waited: nothing
// answers, so the driver's first wait, its time already run out, ends the
// run as a stopped run ends.
class NothingBehind : public buswait::WaitingLine {
public:
    explicit NothingBehind(std::function<void(uint64_t)> sleep_ns) : sleep_ns_(std::move(sleep_ns)) {}
    void configure(uint32_t, uint8_t) override {}
    void set_modem_outputs(uint8_t) override {}
    void transmit(uint64_t, uint8_t) override {}
    bool receive(uint64_t, bool, uart::RxChar&) override { return false; }
    uint8_t modem_inputs(uint64_t) override { return 0; }
    void wait_for_input(uint64_t max_ns) override { sleep_ns_(max_ns); }
    bool modem_changes_unannounced() const override { return false; }

private:
    std::function<void(uint64_t)> sleep_ns_;
};

}  // namespace

uint64_t lock_wait_ns(const char* setting)
{
    if (setting == nullptr)
        return 0;
    uint64_t ns = 0;
    const char* c = setting;
    for (; *c >= '0' && *c <= '9'; ++c) {
        ns = ns * 10 + static_cast<uint64_t>(*c - '0') * NS_PER_S;
        if (ns > LOCK_WAIT_LIMIT_NS)
            ns = LOCK_WAIT_LIMIT_NS + 1;  // keeps the sum from wrapping; capped below
    }
    if (c == setting)
        return 0;  // no digit first: empty, negative or no number
    if (*c == '.') {
        uint64_t unit = NS_PER_S;
        int digits = 0;
        for (++c; *c >= '0' && *c <= '9'; ++c, ++digits) {
            if (digits == FRACTION_DIGITS)
                return 0;
            unit /= 10;
            ns += static_cast<uint64_t>(*c - '0') * unit;
        }
        if (digits == 0)
            return 0;
    }
    if (*c != 0)
        return 0;
    return ns > LOCK_WAIT_LIMIT_NS ? LOCK_WAIT_LIMIT_NS : ns;
}

std::string seconds_text(uint64_t ns)
{
    const uint64_t ms = (ns + NS_PER_MS / 2) / NS_PER_MS;
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    return std::to_string(ms / 1000) + "." + fraction + " s";
}

std::unique_ptr<buswait::WaitingLine> open_in_turn(const OpenAttempt& attempt, uint64_t limit_ns,
                                                   const WaitClock& clock, std::string& fault,
                                                   std::string& waited)
{
    const uint64_t started = clock.now_ns();
    const uint64_t deadline = started + limit_ns;
    bool was_held = false;
    for (;;) {
        bool held_by_another_run = false;
        fault.clear();
        // The first attempt only tries: the stop must be caught before a
        // wait in the lock begins.
        std::unique_ptr<buswait::WaitingLine> line =
            attempt(fault, held_by_another_run, was_held ? deadline : 0);
        const uint64_t now = clock.now_ns();
        const uint64_t spent = now - started;
        if (line) {
            if (was_held)
                waited = "waited " + seconds_text(spent) + " for another run";
            return line;
        }
        if (!held_by_another_run || limit_ns == 0)
            return nullptr;
        if (clock.stop_requested()) {
            fault += "; stopped after waiting " + seconds_text(spent);
            return std::make_unique<NothingBehind>(clock.sleep_ns);
        }
        if (now >= deadline) {
            fault += "; gave up after waiting " + seconds_text(spent);
            return nullptr;
        }
        // The attempt came back with time left: the first one, or one that
        // could not wait in the lock.
        if (was_held) {
            const uint64_t left = deadline - now;
            clock.sleep_ns(left < RETRY_NS ? left : RETRY_NS);
        }
        was_held = true;
    }
}

}  // namespace hosted
