// The command line: which argument starts which course, and that every
// course ends with exit status 0.
#include <gtest/gtest.h>

#include "case_name.h"
#include "driver_harness.h"

using harness::run_driver;
using harness::status_bytes;
using sim::EventKind;

namespace {

// Put in place before each run: the about screen must leave these bytes as they are, every other
// course must replace them.
const char* const EARLIER_STATUS = "00\r\nfrom an earlier run\r\n";

struct ArgumentCase {
    std::vector<std::string> arguments;
    const char* status_code;  // nullptr: the about screen, no status written
};

// Every character of an argument spelt, so that " 1" and "1 " name two cases.
std::string spelt(const std::string& argument)
{
    // An empty argument has no character to spell, so it gets a word of its own.
    if (argument.empty())
        return "empty";
    std::string words;
    for (const char ch : argument) {
        // Four characters get a word and the rest stand for themselves: "/?" becomes "slash query"
        // and "1 " becomes "1 space".
        const char* word = ch == ' ' ? "space"
            : ch == '/'              ? "slash"
            : ch == '?'              ? "query"
            : ch == '-'              ? "minus"
                                     : nullptr;
        words += (words.empty() ? "" : " ") + (word != nullptr ? std::string(word) : std::string(1, ch));
    }
    return words;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The arguments
// "/?" and "1" give "arguments slash query and 1".
void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << "arguments";
    if (c.arguments.empty())
        *os << " none";
    for (size_t k = 0; k < c.arguments.size(); ++k)
        *os << (k == 0 ? " " : " and ") << spelt(c.arguments[k]);
}

size_t port_accesses(const sim::SimulatedPc& pc)
{
    return pc.trace().count(EventKind::PortRead) + pc.trace().count(EventKind::PortWrite);
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ChooseTheCourse)
{
    const ArgumentCase& c = GetParam();
    sim::SimulatedPc pc;
    // A command file with two proper lines is there, so a run that went on to the exchange would
    // open it and leave a FileOpen event in the trace.
    pc.directory().put("qv715.cmd", "ABC\r\nDEF\r\n");
    pc.directory().put("qv715.sts", EARLIER_STATUS);
    const auto run = run_driver(pc, c.arguments);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(port_accesses(pc), 0u) << "no port is touched";
    EXPECT_EQ(pc.trace().find(EventKind::FileOpen), sim::Trace::npos) << "the command file is not read";
    if (c.status_code) {
        EXPECT_EQ(run.status_file, status_bytes(c.status_code, " "));
        EXPECT_EQ(pc.trace().count(EventKind::Console), 0u);
    } else {
        EXPECT_EQ(run.status_file, harness::bytes_of(EARLIER_STATUS));
        EXPECT_EQ(pc.trace().count(EventKind::FileRemove), 0u);
        EXPECT_NE(pc.trace().find_file_op(EventKind::Console, "read_key"), sim::Trace::npos)
            << "the about screen waits for a key";
    }
}

// Arguments count as a whole: "01", " 1" and "1 " are not "1", and a second argument spoils a
// valid first one. "0" and "5" lie just outside the port numbers 1 to 4.
INSTANTIATE_TEST_SUITE_P(CommandLine, Arguments,
                         ::testing::Values(ArgumentCase{{}, "01"}, ArgumentCase{{"1", "2"}, "01"},
                                           ArgumentCase{{"01"}, "01"}, ArgumentCase{{" 1"}, "01"},
                                           ArgumentCase{{"1 "}, "01"}, ArgumentCase{{"5"}, "01"},
                                           ArgumentCase{{"0"}, "01"}, ArgumentCase{{"-?"}, "01"},
                                           ArgumentCase{{""}, "01"}, ArgumentCase{{"/?"}, nullptr},
                                           ArgumentCase{{"?"}, nullptr}, ArgumentCase{{"/?", "1"}, "01"}),
                         case_names::by_words);

// Each port number probes its own UART's base address and nothing else; with
// nothing there the run ends with "11" after the probe.
TEST(PortNumber, SelectsTheBaseAddress)
{
    // In the order COM1 to COM4, which is not the order of the addresses; port n is at index n -
    // 1.
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int n = 1; n <= 4; ++n) {
        // A new PC for each port, so that the trace holds the accesses of one probe.
        sim::SimulatedPc pc;
        pc.directory().put("qv715.cmd", "ABC\nDEF\n");
        const auto run = run_driver(pc, {std::to_string(n)});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.status_file, status_bytes("11", "Error port")) << "COM" << n;
        const auto accesses = pc.trace().program_port_accesses();
        // With an empty list the loop below would pass without having checked anything.
        ASSERT_FALSE(accesses.empty());
        // A UART takes eight addresses from its base: for COM2, 0x2F8 to 0x2FF pass and 0x300 does
        // not.
        for (const sim::Event& e : accesses)
            EXPECT_TRUE(e.address >= bases[n - 1] && e.address < bases[n - 1] + 8)
                << "COM" << n << ": " << sim::describe(e);
        EXPECT_EQ(pc.trace().count(EventKind::Bios), 0u) << "the line is not set up";
    }
}

}  // namespace
