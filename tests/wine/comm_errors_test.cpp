// The rule that puts a Windows COM port's receive errors back on the
// characters (platform/win_comm/comm_errors.h), run on the build machine: the
// rule is plain code, and wine's ports never report such errors.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/win_comm/comm_errors.h"

namespace {

using win_comm::CommErrors;

const uint8_t BREAK_ERRORS = UART_LSR_BI | UART_LSR_FE;

// One ClearCommError report and the bytes of the read it goes with.
struct Feed {
    CommErrors errors;
    std::string bytes;
};

struct Expected {
    uint8_t data;
    uint8_t errors;
};

struct MarkingCase {
    const char* name;
    std::vector<Feed> feeds;
    std::vector<Expected> out;
};

CommErrors parity() { return CommErrors{true, false, false, false}; }
CommErrors framing_overrun() { return CommErrors{false, true, true, false}; }
CommErrors brk() { return CommErrors{false, false, false, true}; }
CommErrors overrun_break() { return CommErrors{false, false, true, true}; }
CommErrors parity_break() { return CommErrors{true, false, false, true}; }

class CommErrorMarking : public ::testing::TestWithParam<MarkingCase> {};

TEST_P(CommErrorMarking, ErrorsLandOnTheCharactersAsTheRuleSays)
{
    const MarkingCase& c = GetParam();
    win_comm::CommErrorMarker marker;
    std::deque<uart::RxChar> out;
    for (const Feed& f : c.feeds)
        marker.feed(f.errors, reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size(), out);
    ASSERT_EQ(out.size(), c.out.size());
    for (size_t n = 0; n < out.size(); ++n) {
        EXPECT_EQ(out[n].data, c.out[n].data) << "character " << n;
        EXPECT_EQ(out[n].errors, c.out[n].errors) << "character " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, CommErrorMarking,
    ::testing::Values(
        MarkingCase{"clean", {{CommErrors{}, "ab"}}, {{'a', 0}, {'b', 0}}},
        // The API does not say which byte: the first of the read takes them.
        MarkingCase{"parity_on_first_only", {{parity(), "abc"}}, {{'a', UART_LSR_PE}, {'b', 0}, {'c', 0}}},
        MarkingCase{"framing_and_overrun_together",
                    {{framing_overrun(), "xy"}},
                    {{'x', UART_LSR_FE | UART_LSR_OE}, {'y', 0}}},
        // Reported with nothing to read: kept for the next character, and
        // joined with what the next report adds.
        MarkingCase{"errors_wait_for_the_next_character",
                    {{parity(), ""}, {CommErrors{}, ""}, {framing_overrun(), "z"}},
                    {{'z', UART_LSR_PE | UART_LSR_FE | UART_LSR_OE}}},
        // Each kind joins what waits, whichever report brought it.
        MarkingCase{"parity_joins_an_error_that_waits",
                    {{framing_overrun(), ""}, {parity(), "z"}},
                    {{'z', UART_LSR_PE | UART_LSR_FE | UART_LSR_OE}}},
        MarkingCase{
            "errors_used_once", {{parity(), "a"}, {CommErrors{}, "b"}}, {{'a', UART_LSR_PE}, {'b', 0}}},
        // A break is a character of its own, before the bytes of the read.
        MarkingCase{"break_before_the_read", {{brk(), "ab"}}, {{0, BREAK_ERRORS}, {'a', 0}, {'b', 0}}},
        MarkingCase{"break_alone", {{brk(), ""}, {CommErrors{}, "a"}}, {{0, BREAK_ERRORS}, {'a', 0}}},
        // An overrun shows with the break, as with the next character kept.
        MarkingCase{"overrun_shows_with_the_break",
                    {{overrun_break(), "a"}},
                    {{0, BREAK_ERRORS | UART_LSR_OE}, {'a', 0}}},
        MarkingCase{"waiting_overrun_goes_to_a_later_break",
                    {{CommErrors{false, false, true, false}, ""}, {brk(), "q"}},
                    {{0, BREAK_ERRORS | UART_LSR_OE}, {'q', 0}}},
        // A parity error reported with a break is the break's own (a break
        // fails parity too): the bytes after it are clean.
        MarkingCase{
            "parity_with_a_break_is_the_breaks", {{parity_break(), "a"}}, {{0, BREAK_ERRORS}, {'a', 0}}}),
    [](const ::testing::TestParamInfo<MarkingCase>& p) { return std::string(p.param.name); });

}  // namespace
