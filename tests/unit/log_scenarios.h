// Runs of the driver that end in each of its outcomes, with the cause line
// the exchange log must give for each: shared by the log tests and by the
// trace comparison of the builds with and without the log.
#ifndef QV715_TESTS_LOG_SCENARIOS_H
#define QV715_TESTS_LOG_SCENARIOS_H

#include <functional>
#include <string>
#include <vector>

#include "exchange_rig.h"

namespace scenarios {

struct Scenario {
    const char* name;
    const char* status;  // the status code the run writes
    const char* cause;   // the log's cause line after "cause: ", or null
    sim::Answer answer = sim::Answer().reply(sim::reply_frame(harness::bytes_of("OK")));
    std::string command_file = "abc\n\n";
    bool one_tick_per_reading = false;  // for the waits that run out
    bool no_command_file = false;
    std::string argument = "1";                   // the UART stands at COM1
    std::function<void(rig::Rig&)> prepare = {};  // the PC made ready for the run
};

// Reply bytes far enough apart that the driver's 1 ms pauses never overrun.
inline sim::Answer spaced(harness::Bytes reply)
{
    return sim::Answer().reply(std::move(reply)).gap(rig::ms(5));
}

inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// A character with line errors that lands after transmission's last look
// at the line status and before reception's first: found pending.  A dry
// run shows when that is; the runs are deterministic.
inline void error_pending_at_reception(rig::Rig& r)
{
    rig::Rig dry;
    dry.device.answer(sim::Answer().reply(sim::reply_frame(harness::bytes_of("OK"))));
    dry.run();
    const size_t second_cli = dry.nth(1, [](const rig::Event& e) { return e.kind == rig::EventKind::Cli; });
    size_t last_tx_look = second_cli;
    while (last_tx_look > 0 && !dry.is_read(dry.events()[last_tx_look], UART_LSR))
        --last_tx_look;
    const uint64_t lands = dry.events()[last_tx_look].time_ns + sim::SimulatedPc::DEFAULT_IO_NS / 2;
    r.device.send_at(lands - r.device.character_ns(), uart::RxChar{0x55, UART_LSR_PE | UART_LSR_OE});
}

inline std::vector<Scenario> all()
{
    using harness::bytes_of;
    using rig::ms;
    const harness::Bytes ok = sim::reply_frame(bytes_of("OK"));
    const harness::Bytes long_body(1030, 0x41);
    harness::Bytes too_long = {0x02};
    too_long.insert(too_long.end(), long_body.begin(), long_body.end());
    return {
        {"success", "00", nullptr},
        {"success_three_lines", "00", nullptr, sim::Answer().reply(ok), "ab\n12\nxyz\n"},
        {"no_command_file", "03", "command file missing", {}, "", false, true},
        {"one_line", "03", "command file has fewer than two lines", {}, "abc\n"},
        {"line_too_long", "03", "command file line too long", {}, std::string(400, 'a') + "\n\n"},
        {"zero_byte", "03", "command file holds a zero byte", {}, std::string("a\0b\n\n", 5)},
        {"no_uart", "11", "no UART at COM2", {}, "abc\n\n", false, false, "2"},
        {"wrong_ack", "03", "acknowledge 06 instead of 14", sim::Answer().ack(0x06).reply(ok)},
        // A device that sends no acknowledge but its reply: the STX comes first.
        {"reply_without_ack", "03", "acknowledge 02 instead of 14: a reply frame with no acknowledge before it",
         sim::Answer().no_ack().reply(ok)},
        {"no_ack", "03", "no acknowledge within 2 s", sim::Answer().no_ack().reply_after(ms(3000)), "abc\n\n",
         true},
        {"no_cts", "03", "CTS not raised within 5 s", sim::Answer().cts_never(), "abc\n\n", true},
        {"no_stx", "03", "no reply frame within 5 s", sim::Answer(), "abc\n\n", true},
        {"not_stx", "03", "reply started with 05 instead of STX", spaced({0x05, 0x31, 0x03, 0x00, 0x00})},
        {"body_never_ends", "03", "reply body not complete within 3 s (3 bytes received)",
         spaced({0x02, 0x31, 0x32}).gap(ms(200)).reply_after(ms(200)), "abc\n\n", true},
        {"parity_in_body", "03", "parity error on reply byte 4", spaced(ok).error_at(3, UART_LSR_PE)},
        {"break_in_body", "03", "framing error and break on reply byte 8", spaced(ok).break_at(7)},
        {"body_too_long", "03", "reply body longer than 1019 bytes", sim::Answer().reply(too_long)},
        {"no_trailer", "03", "trailer byte 1 not within 5 s",
         spaced({0x02, 0x03}).gap(ms(200)).reply_after(ms(200)), "abc\n\n", true},
        {"framing_on_trailer", "03", "framing error on reply byte 12", spaced(ok).error_at(11, UART_LSR_FE)},
        // Port accesses of 25 us: the byte after the STX lands on it during
        // its pause, and the overrun is all that tells of it.
        {"overrun_after_stx", "03", "overrun error on reply byte 2",
         sim::Answer().reply({0x02, 0x02, 0x32, 0x33, 0x34, 0x35, 0x36, 0x4F, 0x4B, 0x03, 0x00, 0x00}),
         "abc\n\n", false, false, "1", [](rig::Rig& r) { r.pc.set_io_ns(rig::us(25)); }},
        {"error_pending", "03", "overrun error and parity error pending before the reply",
         sim::Answer().reply(ok), "abc\n\n", false, false, "1", error_pending_at_reception},
        {"transmitter_stuck", "03", "byte 3 not taken by the transmitter within 10 s", sim::Answer(),
         "abc\n\n", true, false, "1", [](rig::Rig& r) { r.uart.stall_transmitter_after(2); }},
        {"command_file_unreadable", "03", "command file unreadable", sim::Answer(), "abc\n\n", false, false,
         "1", [](rig::Rig& r) { r.pc.directory().fail_reads_at("qv715.cmd", 0); }},
    };
}

// Runs the scenario on the rig; the log goes to `log_name` when it is not empty.
inline harness::RunResult run(rig::Rig& r, const Scenario& s, const std::string& log_name)
{
    if (s.no_command_file)
        r.pc.directory().remove("qv715.cmd");
    if (s.one_tick_per_reading)
        r.pc.set_clock_ticks_per_reading(1);
    if (s.prepare)
        s.prepare(r);
    if (!log_name.empty())
        r.pc.set_environment("QV715_LOG", log_name);
    r.device.answer(s.answer);
    return harness::run_driver(r.pc, {s.argument});
}

}  // namespace scenarios

#endif
