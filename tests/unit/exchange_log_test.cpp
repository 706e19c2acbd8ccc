// The exchange log on the simulated PC: the cause line of every outcome,
// the bytes on the line, a full buffer and a log that cannot be written.
#include <algorithm>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "link/exchange_log.h"
#include "log_scenarios.h"

namespace {

using harness::Bytes;
using harness::bytes_of;

const char LOG_NAME[] = "exchange.log";

std::vector<std::string> log_lines(rig::Rig& r)
{
    std::vector<std::string> lines;
    const auto content = r.pc.directory().get(LOG_NAME);
    if (!content)
        return lines;
    std::string text(content->begin(), content->end());
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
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
    static const std::regex LINE(R"(^ {0,5}\d{1,6}\.\d (.*)$)");
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, LINE)) << line;
        EXPECT_EQ(line.size() >= 8 ? line[8] : '?', ' ') << "time in 8 columns: " << line;
        events.push_back(m.size() > 1 ? m[1].str() : line);
    }
    return events;
}

Bytes bytes_marked(const std::vector<std::string>& events, const std::string& mark)
{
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
    ASSERT_TRUE(run.status_file);
    EXPECT_EQ(std::string(run.status_file->begin(), run.status_file->begin() + 2), s.status);

    const auto events = events_of(log_lines(r));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].compare(0, 9, "QV715DOS "), 0) << events[0];
    EXPECT_EQ(events[1], "argument \"" + s.argument + "\"");
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("status ") + s.status + " written"), 1);
    if (std::count(events.begin(), events.end(), "> lines DTR=1 RTS=1") != 0) {
        EXPECT_EQ(std::count(events.begin(), events.end(), "> lines DTR=0 RTS=0"), 1) << "the port stop";
    }
    std::vector<std::string> causes;
    for (const std::string& e : events)
        if (e.compare(0, 7, "cause: ") == 0)
            causes.push_back(e.substr(7));
    if (s.cause == nullptr) {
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
    EXPECT_EQ(harness::hex(bytes_marked(events, "> ")), harness::hex(r.device.received_bytes()));
    if (s.cause != nullptr)
        return;
    // The acknowledge and the whole reply frame, as the device sent them.
    Bytes sent = {0x14};
    const Bytes frame = sim::reply_frame(bytes_of("OK"));
    sent.insert(sent.end(), frame.begin(), frame.end());
    EXPECT_EQ(harness::hex(bytes_marked(events, "< ")), harness::hex(sent));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LoggedRun, ::testing::ValuesIn(scenarios::all()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ExchangeLog, SuccessfulRunShowsPortCommandAndLines)
{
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
    const auto reference = scenarios::run(plain, s, "");
    rig::Rig r(s.command_file);
    r.pc.directory().refuse_create(LOG_NAME);
    const auto run = scenarios::run(r, s, LOG_NAME);
    EXPECT_EQ(run.status_file, reference.status_file);
    EXPECT_FALSE(r.pc.directory().exists(LOG_NAME));
    // The same run, and then one failed create of the log before the exit.
    auto events = r.pc.trace().events();
    const size_t create = r.last(sim::EventKind::FileCreate);
    ASSERT_NE(create, sim::Trace::npos);
    EXPECT_EQ(events[create].name, LOG_NAME);
    EXPECT_EQ(events[create].value, -1);
    events.erase(events.begin() + static_cast<long>(create));
    EXPECT_EQ(sim::describe(events), sim::describe(plain.pc.trace().events()));
}

TEST(ExchangeLog, StatusWriteFailureIsOnRecord)
{
    rig::Rig r;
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
    char* argv[] = {name, argument, nullptr};
    log_start(2, argv);  // 2 events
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
        line = line.substr(9, line.size() - 10);  // no time, no CR
        if (line.size() == 4 && line[0] == '>')
            ++bytes;
        else
            others.push_back(line);
    }
    const int kept = LOG_EVENT_CAPACITY - LOG_RESERVED_EVENTS - 2;
    EXPECT_EQ(bytes, kept);
    ASSERT_EQ(others.size(), 5u);
    EXPECT_EQ(others[2], "log buffer full: " + std::to_string(offered - kept) + " byte events dropped");
    EXPECT_EQ(others[3], "cause: no acknowledge within 2 s");
    EXPECT_EQ(others[4], "status 03 written");
}

}  // namespace
