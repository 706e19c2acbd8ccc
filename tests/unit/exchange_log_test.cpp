// The exchange log on the simulated PC: the cause line of every outcome,
// the bytes on the line, a full buffer and a log that cannot be written.
#include <algorithm>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "hw/uart_regs.h"
#include "link/driver_services.h"
#include "link/exchange_log.h"
#include "link/uart_access.h"
#include "platform/pc.h"
#include "log_scenarios.h"

namespace {

using harness::Bytes;
using harness::bytes_of;

const char LOG_NAME[] = "exchange.log";

// The log's lines without their CR LF. When there is no log file the list is empty, so callers
// check the size before they index it.
std::vector<std::string> log_lines(rig::Rig& r)
{
    std::vector<std::string> lines;
    const auto content = r.pc.directory().get(LOG_NAME);
    if (!content)
        return lines;
    std::string text(content->begin(), content->end());
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        // EXPECT and a break instead of ASSERT, which can't be used in a function that returns a
        // value.
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The event text of each line, without its time; the time's format checked.
std::vector<std::string> events_of(const std::vector<std::string>& lines)
{
    // The time has one decimal and is padded with spaces on the left: "     0.1" and "123456.7"
    // both fill eight columns.
    static const std::regex LINE(R"(^ {0,5}\d{1,6}\.\d (.*)$)");
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, LINE)) << line;
        // The pattern alone would also accept a narrower time such as "1.5", so the separating
        // space is checked to be the ninth character.
        EXPECT_EQ(line.size() >= 8 ? line[8] : '?', ' ') << "time in 8 columns: " << line;
        // A line that does not match is kept whole, so that the events after it keep their index.
        events.push_back(m.size() > 1 ? m[1].str() : line);
    }
    return events;
}

Bytes bytes_marked(const std::vector<std::string>& events, const std::string& mark)
{
    // Exactly one byte in hex after the mark. This leaves out events such as "> lines DTR=1
    // RTS=1", which begin with the same mark as a sent byte.
    static const std::regex BYTE(R"(^[<>] ([0-9A-F]{2})$)");
    Bytes bytes;
    for (const std::string& e : events) {
        std::smatch m;
        if (e.compare(0, mark.size(), mark) == 0 && std::regex_match(e, m, BYTE))
            bytes.push_back(static_cast<uint8_t>(std::stoi(m[1].str(), nullptr, 16)));
    }
    return bytes;
}

class LoggedRun : public ::testing::TestWithParam<scenarios::Scenario> {};

TEST_P(LoggedRun, EndsWithItsCauseAndStatus)
{
    const scenarios::Scenario& s = GetParam();
    rig::Rig r(s.command_file);
    const auto run = scenarios::run(r, s, LOG_NAME);
    // Fatal, because the next check dereferences the optional.
    ASSERT_TRUE(run.status_file);
    EXPECT_EQ(std::string(run.status_file->begin(), run.status_file->begin() + 2), s.status);

    const auto events = events_of(log_lines(r));
    ASSERT_GE(events.size(), 3u);
    // Nine characters cover the name and its space; the rest of the first line is left open.
    EXPECT_EQ(events[0].compare(0, 9, "QV715DOS "), 0) << events[0];
    EXPECT_EQ(events[1], "argument \"" + s.argument + "\"");
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("status ") + s.status + " written"), 1);
    // A run that ended before the lines were raised has nothing to lower, so the port stop is
    // demanded only after a start.
    if (std::count(events.begin(), events.end(), "> lines DTR=1 RTS=1") != 0) {
        EXPECT_EQ(std::count(events.begin(), events.end(), "> lines DTR=0 RTS=0"), 1) << "the port stop";
    }
    std::vector<std::string> causes;
    for (const std::string& e : events)
        if (e.compare(0, 7, "cause: ") == 0)
            causes.push_back(e.substr(7));
    // A null cause stands for a scenario that succeeds; every other one must name its cause once
    // and no more.
    if (s.cause == nullptr) {
        // The message is evaluated only when the check fails, and then causes[0] exists.
        EXPECT_TRUE(causes.empty()) << causes[0];
    } else {
        ASSERT_EQ(causes.size(), 1u) << "one cause line";
        EXPECT_EQ(causes[0], s.cause);
    }
}

TEST_P(LoggedRun, LogsTheBytesTheDeviceSawAndSent)
{
    const scenarios::Scenario& s = GetParam();
    rig::Rig r(s.command_file);
    scenarios::run(r, s, LOG_NAME);
    const auto events = events_of(log_lines(r));
    // Sent bytes must agree for every outcome, failures included. They are compared as hex text so
    // that a mismatch can be read in the test output.
    EXPECT_EQ(harness::hex(bytes_marked(events, "> ")), harness::hex(r.device.received_bytes()));
    // What the device sends in a failing scenario depends on the failure, so the received bytes
    // are checked for successful runs alone.
    if (s.cause != nullptr)
        return;
    // The acknowledge and the whole reply frame, as the device sent them.
    Bytes sent = {0x14};
    const Bytes frame = sim::reply_frame(bytes_of("OK"));
    sent.insert(sent.end(), frame.begin(), frame.end());
    EXPECT_EQ(harness::hex(bytes_marked(events, "< ")), harness::hex(sent));
}

// GoogleTest takes these as parts of test names, so each scenario's name must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, LoggedRun, ::testing::ValuesIn(scenarios::all()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ExchangeLog, SuccessfulRunShowsPortCommandAndLines)
{
    // Two lines that join to "ab24", hence the 4 bytes expected below; the second line "24"
    // selects the 30 s limit.
    rig::Rig r("ab\n24\n");
    scenarios::run(r, scenarios::all().front(), LOG_NAME);
    const auto events = events_of(log_lines(r));
    const auto has = [&](const std::string& e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    EXPECT_TRUE(has("port COM1 at 03F8"));
    EXPECT_TRUE(has("second line \"24\": reply limit 30 s"));
    EXPECT_TRUE(has("command file: 2 lines, text 4 bytes"));
    EXPECT_TRUE(has("UART found"));
    EXPECT_TRUE(has("> lines DTR=1 RTS=1"));
    EXPECT_TRUE(has("< lines CTS=1"));
    EXPECT_TRUE(has("> lines DTR=0 RTS=0"));
}

TEST(ExchangeLog, UnwritableLogChangesNothingElse)
{
    const scenarios::Scenario s = scenarios::all()[0];
    rig::Rig plain(s.command_file);
    // The run to compare with: its trace has no attempt to create a log, so the two traces may
    // differ by that one event.
    const auto reference = scenarios::run(plain, s, "");
    rig::Rig r(s.command_file);
    r.pc.directory().refuse_create(LOG_NAME);
    const auto run = scenarios::run(r, s, LOG_NAME);
    EXPECT_EQ(run.status_file, reference.status_file);
    EXPECT_FALSE(r.pc.directory().exists(LOG_NAME));
    // The same run, and then one failed create of the log before the exit.
    auto events = r.pc.trace().events();
    // The log is written after the status file, so its create is the last one in the trace. The
    // index is checked for npos before it is used.
    const size_t create = r.last(sim::EventKind::FileCreate);
    ASSERT_NE(create, sim::Trace::npos);
    EXPECT_EQ(events[create].name, LOG_NAME);
    EXPECT_EQ(events[create].value, -1);
    // With the failed create taken out, the remaining events must read exactly like those of the
    // reference run.
    events.erase(events.begin() + static_cast<long>(create));
    EXPECT_EQ(sim::describe(events), sim::describe(plain.pc.trace().events()));
}

TEST(ExchangeLog, StatusWriteFailureIsOnRecord)
{
    rig::Rig r;
    // The status file is refused but the log is not, so the log is where the code 00 of this run
    // can still be found.
    r.pc.directory().refuse_create("qv715.sts");
    scenarios::run(r, scenarios::all().front(), LOG_NAME);
    const auto events = events_of(log_lines(r));
    EXPECT_EQ(std::count(events.begin(), events.end(), "status 00 not written: cannot create qv715.sts"), 1);
}

// Straight on the log unit: more byte events than the buffer holds.
TEST(ExchangeLog, FullBufferDropsBytesButKeepsCauseAndStatus)
{
    sim::SimulatedPc pc;
    sim::install(&pc);
    pc.set_environment("QV715_LOG", LOG_NAME);
    char name[] = "QV715DOS";
    char argument[] = "1";
    // Laid out as main receives it, with a null pointer at the end; the texts are arrays because
    // argv needs writable characters.
    char* argv[] = {name, argument, nullptr};
    log_start(2, argv);  // 2 events
    // More than the whole buffer, so bytes are dropped however large the reserved part is.
    const int offered = LOG_EVENT_CAPACITY + 100;
    for (int k = 0; k < offered; ++k)
        log_sent(static_cast<uint8_t>(k));
    log_event(CAUSE_NO_ACKNOWLEDGE);
    log_status("03", LOG_STATUS_WRITTEN);
    log_finish();
    sim::install(nullptr);

    const auto content = pc.directory().get(LOG_NAME);
    ASSERT_TRUE(content);
    std::istringstream text(std::string(content->begin(), content->end()));
    int bytes = 0;
    std::vector<std::string> others;
    for (std::string line; std::getline(text, line);) {
        // Eight columns of time and a space go at the front, and the CR that getline leaves goes
        // at the end. A byte event of 9 + 4 + 1 = 14 characters leaves 14 - 10 = 4, as in "> 41".
        line = line.substr(9, line.size() - 10);  // no time, no CR
        if (line.size() == 4 && line[0] == '>')
            ++bytes;
        else
            others.push_back(line);
    }
    // Bytes may fill the buffer up to the reserved events, less the 2 that log_start has already
    // stored. The drops are then LOG_RESERVED_EVENTS + 102.
    const int kept = LOG_EVENT_CAPACITY - LOG_RESERVED_EVENTS - 2;
    EXPECT_EQ(bytes, kept);
    // The two start events, the drop count, the cause and the status. The drop count stands where
    // the bytes broke off, before the events kept after it.
    ASSERT_EQ(others.size(), 5u);
    EXPECT_EQ(others[2], "log buffer full: " + std::to_string(offered - kept) + " byte events dropped");
    EXPECT_EQ(others[3], "cause: no acknowledge within 2 s");
    EXPECT_EQ(others[4], "status 03 written");
}

// Straight on the log unit, on a simulated PC of its own.
class LogUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::install(&pc);
        pc.set_environment("QV715_LOG", LOG_NAME);
    }
    // Runs before the fixture's members are destroyed, so the PC is no longer installed when pc
    // goes away.
    void TearDown() override { sim::install(nullptr); }

    void start(const char* argument = "1")
    {
        static char name[] = "QV715DOS";
        std::string copy(argument);
        // A writable, zero-terminated copy, as argv needs. It lasts until start returns, so
        // nothing may hold on to a pointer into it.
        std::vector<char> text(copy.begin(), copy.end());
        text.push_back(0);
        char* argv[] = {name, text.data(), nullptr};
        log_start(2, argv);  // 2 events
    }
    // The events of the log written, without their times.
    std::vector<std::string> finish()
    {
        log_finish();
        std::vector<std::string> events;
        const auto content = pc.directory().get(LOG_NAME);
        if (!content)
            return events;
        const std::string text(content->begin(), content->end());
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = text.substr(at, end - at);
            // The text was split at CR LF pairs, so a CR or LF still inside a line must be a lone
            // one that came in with an event's text.
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "one event a line: " << line;
            // Drops the eight columns of time and the space; the CR LF is already gone here.
            events.push_back(line.substr(9));
        }
        return events;
    }
    static int count_of(const std::vector<std::string>& events, const std::string& prefix)
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.compare(0, prefix.size(), prefix) == 0;
        }));
    }

    sim::SimulatedPc pc;
    // The byte events that fit after start(), whose 2 events are the last term. A test that logs
    // anything else first has less room.
    const int byte_room = LOG_EVENT_CAPACITY - LOG_RESERVED_EVENTS - 2;
};

// The count goes on past 16 bits.
TEST_F(LogUnit, DroppedBytesAreCountedPast65535)
{
    start();
    // A 16-bit counter would wrap and report 70000 - 65536 = 4464.
    const int dropped = 70000;
    for (int k = 0; k < byte_room + dropped; ++k)
        log_received(static_cast<uint8_t>(k));
    log_status("03", LOG_STATUS_WRITTEN);
    const auto events = finish();
    EXPECT_EQ(count_of(events, "< "), byte_room);
    EXPECT_EQ(count_of(events, "log buffer full: " + std::to_string(dropped) + " byte events dropped"), 1);
}

// Line changes past the byte events' share are counted as what they are,
// and the cause and status still find room.
TEST_F(LogUnit, LineChangesBeyondTheShareAreCountedApart)
{
    start();
    for (int k = 0; k < byte_room + 5; ++k)
        log_sent(static_cast<uint8_t>(k));
    // More than twice the reserved events, so line changes that were allowed into the reserve
    // would use it up and push out the cause and the status.
    const int changes = 2 * LOG_RESERVED_EVENTS + 1;
    // The values alternate between 0 and CTS, so each call is a change from the one before. The
    // expected count includes the first call as well.
    for (int k = 0; k < changes; ++k)
        log_modem_status(k % 2 != 0 ? UART_MSR_CTS : 0);
    log_event(CAUSE_NO_CTS, 5);
    log_status("03", LOG_STATUS_WRITTEN);
    const auto events = finish();
    // Keeps events.end() - 4 below inside the vector.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(count_of(events, "> "), byte_room);
    const std::vector<std::string> end(events.end() - 4, events.end());
    EXPECT_EQ(
        end,
        (std::vector<std::string>{"log buffer full: 5 byte events dropped",
                                  "log buffer full: " + std::to_string(changes) + " line events dropped",
                                  "cause: CTS not raised within 5 s", "status 03 written"}));
}

// Nothing kept after the drops: the line still ends the log.
TEST_F(LogUnit, FullBufferLineEndsALogWithNothingAfterTheDrops)
{
    start();
    // Three bytes too many and then no cause or status, so the drop count has no later event to
    // stand in front of.
    for (int k = 0; k < byte_room + 3; ++k)
        log_sent(0x41);
    const auto events = finish();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "log buffer full: 3 byte events dropped");
}

// Texts from outside keep to one line: control bytes, the quote and a
// backslash before an x as \xHH; other bytes, other backslashes included,
// as themselves.
TEST_F(LogUnit, TextsAreEscaped)
{
    pc.set_line_fault(0, "\\\\.\\COM1\r\nstatus 00 written\t\x7F\xE9");
    start("1\r\n\"\\x\\");
    port = 1;
    log_event(CAUSE_NO_UART, 0, 1);
    // port is a global of the driver and outlives the test, so it is set back to 0.
    port = 0;
    const auto events = finish();
    ASSERT_EQ(events.size(), 4u);
    // CR, LF and the quote become \x0D, \x0A and \x22. The backslash before x becomes \x5C, so
    // that it can't be mistaken for the start of an escape; the last backslash stays.
    EXPECT_EQ(events[1], R"(argument "1\x0D\x0A\x22\x5Cx\")");
    EXPECT_EQ(events[3], "line: \\\\.\\COM1\\x0D\\x0Astatus 00 written\\x09\\x7F\xE9");
}

// A text of 255 bytes, each escaped, fits its line.
TEST_F(LogUnit, LongestEscapedTextFitsItsLine)
{
    // 300 characters are offered and 255 are kept. Each takes four characters as \x0A, which makes
    // 6 + 255 * 4 = 1026 with "line: " in front.
    pc.set_line_fault(0, std::string(300, '\n'));
    start();
    port = 1;
    log_event(CAUSE_NO_UART, 0, 1);
    port = 0;
    const auto events = finish();
    ASSERT_EQ(events.size(), 4u);
    std::string expected = "line: ";
    for (int k = 0; k < UINT8_MAX; ++k)
        expected += "\\x0A";
    EXPECT_EQ(events[3], expected);
}

// A log named like a file of the run is not written, and that file is
// left as the run made it.
struct RunFileCase {
    const char* name;
    const char* log_name;
    const char* lock_file;  // the line's lock file, when it has one
};

class LogOnARunFile : public ::testing::TestWithParam<RunFileCase> {};

TEST_P(LogOnARunFile, IsNotWritten)
{
    const RunFileCase& c = GetParam();
    const scenarios::Scenario s = scenarios::all()[0];
    rig::Rig plain(s.command_file);
    const auto reference = scenarios::run(plain, s, "");
    rig::Rig r(s.command_file);
    if (c.lock_file != nullptr) {
        r.pc.set_line_lock_file(0, c.lock_file);
        // The lock file exists and is empty before the run, so anything written to it would show
        // afterwards.
        r.pc.directory().put(c.lock_file, "");
    }
    const auto run = scenarios::run(r, s, c.log_name);
    EXPECT_EQ(run.status_file, reference.status_file);
    // Compared with the reference run's command file, which shows both that the log did not
    // replace it and that the run did not change it.
    EXPECT_EQ(r.pc.directory().get("qv715.cmd"), plain.pc.directory().get("qv715.cmd"));
    if (c.lock_file != nullptr) {
        // An optional without a value is not equal to empty Bytes, so this fails if the lock file
        // was removed as well as if it was filled.
        EXPECT_EQ(r.pc.directory().get(c.lock_file), Bytes{});
    }
    // Nothing was created after the status file.
    EXPECT_EQ(r.pc.trace().count(sim::EventKind::FileCreate),
              plain.pc.trace().count(sim::EventKind::FileCreate));
}

INSTANTIATE_TEST_SUITE_P(Names, LogOnARunFile,
                         ::testing::Values(RunFileCase{"status_file", "qv715.sts", nullptr},
                                           RunFileCase{"command_file", "qv715.cmd", nullptr},
                                           RunFileCase{"lock_file", "qv715-lock", "qv715-lock"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Names as long as the platform's file calls take, and none longer.
TEST(ExchangeLog, NameAsLongAsThePlatformTakes)
{
    // The longest name that is written is one below the capacity, which leaves room for a closing
    // zero; a name of the full capacity must give no file.
    for (const size_t length : {size_t{80}, size_t{pc::PATH_CAPACITY - 1}, size_t{pc::PATH_CAPACITY}}) {
        const std::string name(length, 'n');
        rig::Rig r;
        scenarios::run(r, scenarios::all()[0], name);
        EXPECT_EQ(r.pc.directory().exists(name), length < size_t{pc::PATH_CAPACITY}) << length;
    }
}

}  // namespace
