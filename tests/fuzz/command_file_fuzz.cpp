// The whole driver on the simulated PC with fuzzed command-file bytes.  The
// target works out on its own, from the command file's rule, what the file
// says: the command text or "unusable", and the reply limit.  Then:
//   - the run ends, through the process exit, within its time;
//   - it writes one status;
//   - an unusable file gets "03" with nothing sent; a usable one is sent as
//     STX, the text, ETX and the 16-bit sum, and nothing else goes out;
//   - the device answers 10 s after CTS, which only the 30 s limit waits for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/sim/scripted_device.h"
#include "platform/sim/uart_port.h"
#include "run_driver.h"

namespace {

using sim::Bytes;

struct Command {
    Bytes text;
    bool long_limit;
};

// The command file's rule: in text mode (every CR dropped, the first Ctrl-Z
// ends the file), lines end at LF.  The first two lines must be there, the
// first with its line end; a third is read when the second has a line end.
// The joined text may not hold a zero byte and holds at most 298 bytes when
// the last line read has its line end, 299 when the file ends in it.
std::optional<Command> command_of(const uint8_t* data, size_t size)
{
    Bytes text_mode;
    for (size_t k = 0; k < size && data[k] != 0x1A; ++k)
        if (data[k] != '\r')
            text_mode.push_back(data[k]);

    size_t at = 0;
    struct Line {
        Bytes bytes;
        bool ended;
    };
    auto next_line = [&]() -> std::optional<Line> {
        if (at == text_mode.size())
            return std::nullopt;
        Line line{{}, false};
        while (at < text_mode.size()) {
            const uint8_t b = text_mode[at++];
            if (b == '\n') {
                line.ended = true;
                break;
            }
            line.bytes.push_back(b);
        }
        return line;
    };

    Bytes text;
    auto take = [&](const Line& line) -> bool {
        text.insert(text.end(), line.bytes.begin(), line.bytes.end());
        for (uint8_t b : line.bytes)
            if (b == 0)
                return false;
        return text.size() <= (line.ended ? 298u : 299u);
    };

    const auto first = next_line();
    if (!first || !take(*first) || !first->ended)
        return std::nullopt;
    const auto second = next_line();
    if (!second || !take(*second))
        return std::nullopt;
    const std::string second_text(second->bytes.begin(), second->bytes.end());
    const bool long_limit = second_text == "12" || second_text == "24" || second_text == "22";
    if (second->ended) {
        const auto third = next_line();
        if (third && !take(*third))
            return std::nullopt;
    }
    return Command{text, long_limit};
}

Bytes frame_of(const Bytes& text)
{
    Bytes frame{0x02};
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t b : frame)
        sum += b;
    frame.push_back(static_cast<uint8_t>((sum >> 8) & 0xFF));
    frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    return frame;
}

Bytes status_of(const std::string& code, const std::string& text)
{
    const std::string s = code + "\r\n" + text + "\r\n";
    return Bytes(s.begin(), s.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::SimulatedPc pc;
    pc.set_time_jumps(true);
    sim::ScriptedDevice device(pc.time());
    sim::attach_uart(pc, 1, device);
    device.answer(sim::Answer().reply(sim::reply_frame({'O', 'K'})).reply_after(sim::ms(10000)));
    pc.directory().put("qv715.cmd", Bytes(data, data + size));

    const driver_run::RunResult run = driver_run::run_driver(pc, {"1"});
    FUZZ_CHECK(!run.ran_away, "still running after %llu ns",
               static_cast<unsigned long long>(run.ran_away_at_ns));
    FUZZ_CHECK(run.exited && run.exit_status == 0, "exit %d", run.exit_status);
    FUZZ_CHECK(pc.trace().count(sim::EventKind::FileCreate) == 1, "%zu status files created",
               pc.trace().count(sim::EventKind::FileCreate));
    FUZZ_CHECK(run.status_file.has_value(), "no status file");

    const auto command = command_of(data, size);
    if (!command) {
        FUZZ_CHECK(device.received().empty(), "an unusable command file sent %zu bytes",
                   device.received().size());
        FUZZ_CHECK(*run.status_file == status_of("03", " "), "unusable command file without \"03\"");
        return 0;
    }
    FUZZ_CHECK(device.received_bytes() == frame_of(command->text),
               "the frame on the wire is not the command's");
    FUZZ_CHECK(*run.status_file ==
                   status_of(command->long_limit ? "00" : "03", command->long_limit ? "OK" : " "),
               "wrong status for the %s limit", command->long_limit ? "30 s" : "5 s");
    const auto& lines = device.line_changes();
    FUZZ_CHECK(!lines.empty() && !lines.back().dtr && !lines.back().rts, "lines left up");
    FUZZ_CHECK(pc.interrupts_enabled(), "interrupts left off");
    return 0;
}
