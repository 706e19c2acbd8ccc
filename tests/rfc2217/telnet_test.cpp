// The Telnet stream parser and encoder, and option negotiation: tables of
// streams with what each must come out as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/telnet/negotiation.h"
#include "platform/telnet/telnet.h"

namespace {

using namespace telnet;

// One parsed stream written as text: data bytes as "d41", commands as
// "cF1", negotiations as "WILL 2C" (verb, option), subnegotiations as
// "SB 2C:0A 1E" and a fault as "FAULT".
std::vector<std::string> parse(const std::vector<uint8_t>& stream)
{
    // The table is indexed by e.byte - WILL, so its order must follow the Telnet codes, which run
    // consecutively from WILL through WONT and DO to DONT; DO is two past WILL and picks the third
    // entry.
    static const char* const verbs[] = {"WILL", "WONT", "DO", "DONT"};
    Parser parser;
    std::vector<std::string> out;
    for (uint8_t b : stream) {
        Event e;
        // A false return means the byte completed nothing yet. For IAC, DO, 44 the first two bytes
        // are swallowed here and only the third yields "DO 2C".
        if (!parser.feed(b, e))
            continue;
        // Each piece is formatted separately and the longest, such as "WONT FF", fits with its
        // terminator. A subnegotiation of any length grows in the string s instead.
        char text[16];
        switch (e.kind) {
        case Event::Data:
            snprintf(text, sizeof text, "d%02X", e.byte);
            out.push_back(text);
            break;
        case Event::Command:
            snprintf(text, sizeof text, "c%02X", e.byte);
            out.push_back(text);
            break;
        case Event::Negotiation:
            snprintf(text, sizeof text, "%s %02X", verbs[e.byte - WILL], e.option);
            out.push_back(text);
            break;
        case Event::Subnegotiation: {
            snprintf(text, sizeof text, "SB %02X:", e.option);
            std::string s = text;
            // The separator goes before every byte but the first, so a payload of no bytes leaves
            // just "SB 2C:" with nothing after the colon.
            for (size_t i = 0; i < e.length; ++i) {
                snprintf(text, sizeof text, "%s%02X", i ? " " : "", e.payload[i]);
                s += text;
            }
            out.push_back(s);
            break;
        }
        case Event::Fault:
            // The loop goes on feeding after a fault, so an event the parser still produced would
            // show up as an extra entry and fail the comparison.
            out.push_back("FAULT");
            break;
        }
    }
    return out;
}

// The name also becomes the GoogleTest case name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct StreamCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<std::string> events;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of StreamCase; a failure then shows the name of the case.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ParserTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ParserTable, SplitsTheStream) { EXPECT_EQ(parse(GetParam().stream), GetParam().events); }

// Option and payload numbers are mostly decimal in the streams but hexadecimal in the expected
// text: 44 is 2C, 101 is 65, 107 is 6B. Position decides what an IAC means: right after a verb it
// is the option FF, after another IAC it is a data byte.
INSTANTIATE_TEST_SUITE_P(
    Streams, ParserTable,
    ::testing::Values(
        StreamCase{"plain_data", {0x02, 0x41, 0x03}, {"d02", "d41", "d03"}},
        StreamCase{"escaped_ff", {0x41, IAC, IAC, 0x42}, {"d41", "dFF", "d42"}},
        StreamCase{"two_escaped_ff_in_a_row", {IAC, IAC, IAC, IAC}, {"dFF", "dFF"}},
        StreamCase{"negotiation_between_data", {0x41, IAC, DO, 44, 0x42}, {"d41", "DO 2C", "d42"}},
        StreamCase{"all_four_verbs",
                   {IAC, WILL, 0, IAC, WONT, 1, IAC, DO, 3, IAC, DONT, 44},
                   {"WILL 00", "WONT 01", "DO 03", "DONT 2C"}},
        StreamCase{"negotiation_of_option_ff", {IAC, WILL, IAC, 0x41}, {"WILL FF", "d41"}},
        StreamCase{
            "commands_carry_nothing", {IAC, NOP, 0x41, IAC, GA, IAC, SE}, {"cF1", "d41", "cF9", "cF0"}},
        StreamCase{"undefined_command_is_no_data", {IAC, 0x10, 0x41}, {"c10", "d41"}},
        StreamCase{"modem_state_inside_a_reply",
                   {0x02, IAC, SB, 44, 107, 0x30, IAC, SE, 0x03},
                   {"d02", "SB 2C:6B 30", "d03"}},
        // Each subnegotiation starts empty: the second is not the first's tail.
        StreamCase{"two_subnegotiations_in_a_row",
                   {IAC, SB, 44, 107, 0x30, IAC, SE, IAC, SB, 44, 106, 0x11, IAC, SE},
                   {"SB 2C:6B 30", "SB 2C:6A 11"}},
        StreamCase{"escaped_ff_inside_subnegotiation",
                   {IAC, SB, 44, 101, IAC, IAC, 0, 0, 0, IAC, SE},
                   {"SB 2C:65 FF 00 00 00"}},
        StreamCase{"option_only_subnegotiation", {IAC, SB, 44, IAC, SE}, {"SB 2C:"}},
        StreamCase{"empty_subnegotiation_is_a_fault", {IAC, SB, IAC, SE, 0x41}, {"FAULT"}},
        StreamCase{"command_inside_subnegotiation_is_a_fault",
                   {IAC, SB, 44, 107, IAC, NOP, 0x41, IAC, SE},
                   {"FAULT"}},
        StreamCase{
            "nothing_after_a_fault", {0x41, IAC, SB, 44, IAC, WILL, 0x42, IAC, IAC}, {"d41", "FAULT"}}),
    [](const ::testing::TestParamInfo<StreamCase>& test) { return std::string(test.param.name); });

TEST(Parser, BoundsASubnegotiationThatNeverEnds)
{
    Parser parser;
    Event e;
    uint8_t opening[] = {IAC, SB, 44};
    for (uint8_t b : opening)
        ASSERT_FALSE(parser.feed(b, e));
    size_t fed = 1;  // the option byte is part of the limit
    bool faulted = false;
    // The cap of ten limits ends the loop even if the parser never reports a fault, so that a
    // regression fails the test rather than hanging it.
    while (!faulted && fed < 10 * Parser::SUBNEGOTIATION_LIMIT) {
        faulted = parser.feed(static_cast<uint8_t>(fed), e);
        ++fed;
    }
    ASSERT_TRUE(faulted);
    EXPECT_EQ(e.kind, Event::Fault);
    // The counter goes up once more after the faulting byte. With a limit of 4, the option and
    // three payload bytes would fill the buffer, the fourth payload byte would fault, and fed
    // would stand at 5.
    EXPECT_EQ(fed, Parser::SUBNEGOTIATION_LIMIT + 1) << "the fault comes with the first byte past the limit";
    EXPECT_TRUE(parser.failed());
    // A fault is final: a plain data byte, which would otherwise be an event at once, now yields
    // nothing.
    EXPECT_FALSE(parser.feed(0x41, e));

    // Escaped 0xFF counts once and may fill the buffer to the limit exactly.
    Parser full;
    for (uint8_t b : opening)
        full.feed(b, e);
    // Starting at 1 accounts for the option byte already stored, so the loop adds one payload byte
    // less than the limit.
    for (size_t i = 1; i < Parser::SUBNEGOTIATION_LIMIT; ++i) {
        ASSERT_FALSE(full.feed(IAC, e));
        ASSERT_FALSE(full.feed(IAC, e));
    }
    // The closing IAC arrives with the buffer full and must not count towards the limit; the event
    // comes only with the SE after it.
    ASSERT_FALSE(full.feed(IAC, e));
    ASSERT_TRUE(full.feed(SE, e));
    EXPECT_EQ(e.kind, Event::Subnegotiation);
    EXPECT_EQ(e.length, Parser::SUBNEGOTIATION_LIMIT - 1);
}

TEST(Encoder, DoublesEveryFfAndRoundTrips)
{
    std::vector<uint8_t> wire;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
        uint8_t out[2];
        const size_t n = encode_data(static_cast<uint8_t>(b), out);
        EXPECT_EQ(n, b == 0xFF ? 2u : 1u);
        wire.insert(wire.end(), out, out + n);
    }
    std::string sub;
    // A lone 0xFF and an adjacent pair are both present; the pair has to become four bytes on the
    // wire.
    const uint8_t payload[] = {101, 0xFF, 0x00, 0xFF, 0xFF};
    append_subnegotiation(sub, 44, payload, sizeof payload);
    // Plain char may be signed, so the string is turned into uint8_t values before being compared
    // with bytes such as 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(sub.begin(), sub.end()),
              (std::vector<uint8_t>{IAC, SB, 44, 101, IAC, IAC, 0x00, IAC, IAC, IAC, IAC, IAC, SE}));
    wire.insert(wire.end(), sub.begin(), sub.end());

    const std::vector<std::string> events = parse(wire);
    // One event for each of the 256 byte values plus one for the subnegotiation. This must be an
    // ASSERT, since the lines below index up to 256.
    ASSERT_EQ(events.size(), 257u);
    for (int b = 0; b < 256; ++b) {
        char text[8];
        snprintf(text, sizeof text, "d%02X", b);
        EXPECT_EQ(events[b], text);
    }
    EXPECT_EQ(events[256], "SB 2C:65 FF 00 FF FF");
}

// --- Negotiation ------------------------------------------------------------

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Negotiation, AnswersOnlyWhatChangesState)
{
    // The first list holds the options we agree to on our side, the second those we let the peer
    // enable; COM_PORT is thus ours only.
    Negotiation n({OPTION_BINARY, OPTION_COM_PORT}, {OPTION_BINARY});
    std::string out;
    n.request_local(OPTION_COM_PORT, out);
    n.request_local(OPTION_COM_PORT, out);  // asked already: not again
    EXPECT_EQ(bytes_of(out), (std::vector<uint8_t>{IAC, WILL, 44}));

    struct Step {
        uint8_t verb, option;
        std::vector<uint8_t> answer;
    };
    // The steps share one Negotiation and build on each other, so their order matters: the same
    // WILL for BINARY is answered the first time and met with silence the second.
    const Step steps[] = {
        {DO, OPTION_COM_PORT, {}},                 // the answer to our WILL
        {DO, OPTION_COM_PORT, {}},                 // already so
        {WILL, OPTION_BINARY, {IAC, DO, 0}},       // accepted
        {WILL, OPTION_BINARY, {}},                 // already so
        {DO, OPTION_BINARY, {IAC, WILL, 0}},       // accepted on our side too
        {WILL, OPTION_ECHO, {IAC, DONT, 1}},       // refused
        {WILL, OPTION_ECHO, {}},                   // refused once only
        {DO, 24, {IAC, WONT, 24}},                 // an option we do not know
        {WONT, OPTION_BINARY, {IAC, DONT, 0}},     // withdrawn: acknowledged
        {WONT, OPTION_BINARY, {}},                 // already off
        {DONT, OPTION_COM_PORT, {IAC, WONT, 44}},  // withdrawn on our side
    };
    for (const Step& s : steps) {
        // A new string for each step keeps earlier answers out of the comparison.
        std::string answer;
        ASSERT_TRUE(n.receive(s.verb, s.option, answer));
        EXPECT_EQ(bytes_of(answer), s.answer) << int(s.verb) << " " << int(s.option);
    }
    EXPECT_FALSE(n.local_enabled(OPTION_COM_PORT));
    // The peer's WONT ended BINARY in its direction only; the two directions of an option are kept
    // separately.
    EXPECT_TRUE(n.local_enabled(OPTION_BINARY));
    EXPECT_FALSE(n.remote_enabled(OPTION_BINARY));
}

TEST(Negotiation, ARefusalOfOurRequestIsRecorded)
{
    Negotiation n({OPTION_COM_PORT}, {});
    std::string out;
    n.request_local(OPTION_COM_PORT, out);
    std::string answer;
    ASSERT_TRUE(n.receive(DONT, OPTION_COM_PORT, answer));
    // The option was never on, so the DONT changes nothing that needs acknowledging.
    EXPECT_TRUE(answer.empty());
    // The refusal is recorded apart from the enabled state, which by itself would look the same as
    // before the request.
    EXPECT_TRUE(n.local_refused(OPTION_COM_PORT));
    EXPECT_FALSE(n.local_enabled(OPTION_COM_PORT));
}

TEST(Negotiation, APeerThatNeverStopsRunsOutOfAnswers)
{
    // Turning an option on and off without end, or repeating a refused
    // request, is answered up to the budget and then is the peer's fault.
    for (const bool toggling : {true, false}) {
        Negotiation n({OPTION_BINARY}, {OPTION_BINARY});
        std::string out;
        unsigned taken = 0;
        while (taken < 10 * Negotiation::ANSWER_BUDGET) {
            // Toggling sends WILL on even counts and WONT on odd ones, so that every message
            // changes the state; the other run repeats WILL for ECHO, which is not in the accepted
            // list.
            const uint8_t verb = toggling ? (taken % 2 ? WONT : WILL) : WILL;
            if (!n.receive(verb, toggling ? OPTION_BINARY : OPTION_ECHO, out))
                break;
            ++taken;
        }
        // Exactly the budgeted number of messages is accepted, and the next call to receive
        // returns false.
        EXPECT_EQ(taken, Negotiation::ANSWER_BUDGET) << (toggling ? "toggling" : "repeating");
        // An answer is three bytes: IAC, verb and option. This is an upper bound because a
        // repeated refusal gets no new bytes although the repeats still use up the budget.
        EXPECT_LE(out.size(), 3u * Negotiation::ANSWER_BUDGET);
    }
}

}  // namespace
