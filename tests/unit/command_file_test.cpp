// The command file: how its lines join into the command text, which files
// are refused, and which second lines get the long reply limit.  With no
// UART on the port, a command that was read ends the run at the probe
// ("11"), and a refused one before it ("03"), the port untouched.
#include <optional>

#include <gtest/gtest.h>

#include "case_name.h"
#include "driver/command_file.h"
#include "driver_harness.h"

using harness::Bytes;
using harness::bytes_of;
using harness::run_driver;
using harness::status_bytes;
using sim::EventKind;

namespace {

// One command file and what the driver must make of it. Text and timeout are compared when the
// file is accepted; for a refused one the status and the untouched port decide.
struct CommandFileCase {
    const char* what;
    std::string content;
    std::optional<std::string> text;  // nullopt: refused with "03"
    // Seconds, as the driver's global holds them after the run. The second line alone decides:
    // "X\n12\n" expects 30, while "12\nX\n" and "X\n12 \n" expect 5. Refused cases spell out the 5
    // just to reach the next member.
    int timeout = 5;
    // Offset in the file at which reading fails. In "ABC\nDEF\nGHI\n" the third line starts at 8,
    // so 8 fails before that line and 9 inside it. Optional, because 0 is a real offset.
    std::optional<size_t> reads_fail_at = std::nullopt;
};

// Builds lines at the edge of the buffer. A first line of 298 characters takes 298 + LF + zero =
// 300 bytes and fits; 299 would take 301 and is refused. A last line without LF saves one byte, so
// there 299 characters of text still fit.
std::string repeat(char c, size_t n) { return std::string(n, c); }

std::ostream& operator<<(std::ostream& os, const CommandFileCase& c) { return os << c.what; }

class CommandFile : public ::testing::TestWithParam<CommandFileCase> {};

TEST_P(CommandFile, JoinsOrRefuses)
{
    const CommandFileCase& c = GetParam();
    sim::SimulatedPc pc;
    pc.directory().put("qv715.cmd", c.content);
    if (c.reads_fail_at)
        pc.directory().fail_reads_at("qv715.cmd", *c.reads_fail_at);
    const auto run = run_driver(pc, {"1"});

    EXPECT_EQ(run.exit_status, 0);
    if (!c.text) {
        EXPECT_EQ(run.status_file, status_bytes("03", " "));
        EXPECT_EQ(pc.trace().count(EventKind::PortRead) + pc.trace().count(EventKind::PortWrite), 0u)
            << "the port is not touched";
        return;
    }
    EXPECT_EQ(run.status_file, status_bytes("11", "Error port")) << "the command was read";
    // The driver's globals keep their values after the run, since they are reset at the start of a
    // run and not at its end. The text is read up to its first zero, so this also relies on the
    // driver having terminated it.
    const std::string got(reinterpret_cast<const char*>(comand_cmd));
    EXPECT_EQ(got, *c.text);
    EXPECT_EQ(timeout, c.timeout);
}

// A string of its own, because in a literal such as "\x1A" followed by ABC the letters would be
// taken as further hex digits.
const std::string Z = "\x1A";
// Built from a count and a character: a std::string made from the literal "\0" would end before
// the zero and be empty.
const std::string NUL(1, '\0');

// Up to three lines are joined without their ends, and whatever follows the third is ignored, even
// bytes that would be refused earlier. An empty line still counts as a line: "\nDEF\n" gives
// "DEF", and an empty third line stops GHI from being read.
INSTANTIATE_TEST_SUITE_P(
    Joining, CommandFile,
    ::testing::Values(
        CommandFileCase{"CR LF line ends", "ABC\r\nDEF\r\n", "ABCDEF"},
        CommandFileCase{"fourth line never read", "ABC\nDEF\nGHI\nJKL\n", "ABCDEFGHI"},
        CommandFileCase{"second line at end of file", "ABC\nDEF", "ABCDEF"},
        CommandFileCase{"third line at end of file", "ABC\nDEF\nGHI", "ABCDEFGHI"},
        CommandFileCase{"Ctrl-Z ends the file", "ABC\r\nDEF" + Z + "\r\nGHI\r\n", "ABCDEF"},
        CommandFileCase{"lone CR dropped, ends no line", "AB\rC\nDEF\n", "ABCDEF"},
        CommandFileCase{"empty first line", "\nDEF\n", "DEF"}, CommandFileCase{"two empty lines", "\n\n", ""},
        CommandFileCase{"empty third line", "ABC\nDEF\n\nGHI\n", "ABCDEF"},
        CommandFileCase{"spaces kept", " \n  \n", "   "},
        CommandFileCase{"bytes above 127 kept", "\xFF\xB3\n\x80\n", "\xFF\xB3\x80"},
        CommandFileCase{"zero byte in the fourth line is never read", "A\nB\nC\n" + NUL + "\n", "ABC"},
        CommandFileCase{"long fourth line is never read", "A\nB\nC\n" + repeat('x', 1000), "ABC"}),
    case_names::by_words);

// Two lines are the minimum, so "ABC\r\n" is refused although "\n\n" is accepted. A third line is
// optional, but end of file and a read error differ there: after "ABC\nDEF\n" the end is fine, a
// failure at offset 8 is not.
INSTANTIATE_TEST_SUITE_P(
    Refused, CommandFile,
    ::testing::Values(
        CommandFileCase{"empty file", "", std::nullopt},
        CommandFileCase{"Ctrl-Z first", Z + "ABC\nDEF\n", std::nullopt},
        CommandFileCase{"one line with its end", "ABC\r\n", std::nullopt},
        CommandFileCase{"one line without its end", "ABC", std::nullopt},
        CommandFileCase{"zero byte in the first line", "A" + NUL + "B\nC\n", std::nullopt},
        CommandFileCase{"zero byte in the second line", "A\nB" + NUL + "\n", std::nullopt},
        CommandFileCase{"zero byte in the third line", "A\nB\n" + NUL + "C\n", std::nullopt},
        CommandFileCase{"unreadable", "ABC\nDEF\n", std::nullopt, 5, 0},
        CommandFileCase{"read fails in the second line", "ABC\nDEF\n", std::nullopt, 5, 5},
        CommandFileCase{"read fails before the third line", "ABC\nDEF\nGHI\n", std::nullopt, 5, 8},
        CommandFileCase{"read fails inside the third line", "ABC\nDEF\nGHI\n", std::nullopt, 5, 9}),
    case_names::by_words);

// Each line is stored with its LF and a zero: 298 characters of text when
// the last line read ends with LF, 299 when the file ends in it.
INSTANTIATE_TEST_SUITE_P(
    Capacity, CommandFile,
    ::testing::Values(
        CommandFileCase{"first line 298", repeat('a', 298) + "\n\n", repeat('a', 298)},
        CommandFileCase{"first line 299", repeat('a', 299) + "\n\n", std::nullopt},
        CommandFileCase{"second line ends 298", "A\n" + repeat('b', 297) + "\n", "A" + repeat('b', 297)},
        CommandFileCase{"second line ends 299", "A\n" + repeat('b', 298) + "\n", std::nullopt},
        CommandFileCase{"second line at EOF 299", "A\n" + repeat('b', 298), "A" + repeat('b', 298)},
        CommandFileCase{"second line at EOF 300", "A\n" + repeat('b', 299), std::nullopt},
        CommandFileCase{"third line ends 298", "A\nB\n" + repeat('c', 296) + "\n", "AB" + repeat('c', 296)},
        CommandFileCase{"third line ends 299", "A\nB\n" + repeat('c', 297) + "\n", std::nullopt},
        CommandFileCase{"third line at EOF 299", "A\nB\n" + repeat('c', 297), "AB" + repeat('c', 297)},
        CommandFileCase{"third line at EOF 300", "A\nB\n" + repeat('c', 298), std::nullopt},
        CommandFileCase{"CRs take no room", "A\r\n" + repeat('b', 297) + "\r\n", "A" + repeat('b', 297)}),
    case_names::by_words);

// "12", "24" and "22" as the whole second line get 30 s; anything else 5 s.
INSTANTIATE_TEST_SUITE_P(Timeout, CommandFile,
                         ::testing::Values(CommandFileCase{"12", "X\n12\n", "X12", 30},
                                           CommandFileCase{"24", "X\n24\nY\n", "X24Y", 30},
                                           CommandFileCase{"22 at EOF", "X\n22", "X22", 30},
                                           CommandFileCase{"12 CR LF", "X\r\n12\r\n", "X12", 30},
                                           CommandFileCase{"120", "X\n120\n", "X120", 5},
                                           CommandFileCase{"1", "X\n1\n", "X1", 5},
                                           CommandFileCase{"empty", "X\n\n12\n", "X12", 5},
                                           CommandFileCase{"12 space", "X\n12 \n", "X12 ", 5},
                                           CommandFileCase{"first line 12", "12\nX\n", "12X", 5},
                                           CommandFileCase{"21", "X\n21\n", "X21", 5}),
                         case_names::by_words);

TEST(CommandFileMissing, GivesStatus03AndTouchesNoPort)
{
    sim::SimulatedPc pc;
    // The earlier status is longer than the new one, so writing over it without emptying the file
    // would leave its tail behind and fail the comparison.
    pc.directory().put("qv715.sts", "11\r\nError port\r\nand more\r\n");
    const auto run = run_driver(pc, {"2"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.status_file, status_bytes("03", " "));
    EXPECT_EQ(pc.trace().count(EventKind::PortRead) + pc.trace().count(EventKind::PortWrite), 0u);
}

}  // namespace
