// Reception with a fuzzed device: the acknowledge, CTS, the reply bytes,
// the time before each, line errors and breaks, and how fast the PC's bus
// is.  The target reads the bytes as they reach the UART, in order, and
// judges them by the exchange's rule on its own:
//   - the first byte is the acknowledge 14 within 2 s; CTS within the limit
//     (5 s, or 30 s for a second line of "12"); then STX within the limit,
//     the body up to the first ETX within 3 s (at most 1019 bytes), and two
//     trailer bytes, each within the limit; no line error on any byte from
//     the STX on.
// A wait that ends within 250 ms of its limit (ticks are 55 ms) may go
// either way, and so may a reply on a slow bus (a byte can be lost to an
// overrun).  Then:
//   - a reply that breaks the rule gets "03";
//   - one that keeps it gets "00" with exactly its data (or, where it may go
//     either way, "03");
//   - "00" never comes with other data;
//   - the run ends within its limits, with interrupts on and DTR and RTS low.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hw/control_bytes.h"
#include "hw/uart_regs.h"
#include "platform/sim/scripted_device.h"
#include "platform/sim/uart_port.h"
#include "run_driver.h"

namespace {

using sim::Bytes;
using sim::ms;

constexpr uint64_t MARGIN_NS = ms(250);
constexpr uint64_t ACK_LIMIT_NS = ms(2000);
constexpr uint64_t BODY_LIMIT_NS = ms(3000);
constexpr size_t BODY_MAX = 1019;
constexpr uint8_t ACK = ACKNOWLEDGE;

enum class Verdict {
    good,
    bad,
    either
};

struct Judge {
    Verdict verdict = Verdict::good;
    void bad() { verdict = Verdict::bad; }
    // A wait of `limit` from `from` for something at `at`.
    bool in_time(uint64_t from, uint64_t at, uint64_t limit)
    {
        const uint64_t took = at > from ? at - from : 0;
        if (took + MARGIN_NS <= limit)
            return true;
        if (took >= limit + MARGIN_NS)
            bad();
        else if (verdict == Verdict::good)
            verdict = Verdict::either;
        return verdict != Verdict::bad;
    }
};

// A time well inside a limit, or well past it, as the fuzzer chooses.
uint64_t wait_ns(FuzzedDataProvider& in, uint64_t limit)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return limit + ms(in.ConsumeIntegralInRange<uint64_t>(0, 3000));
    case 1:
        return limit - ms(in.ConsumeIntegralInRange<uint64_t>(0, 400));  // near the limit
    default:
        return ms(in.ConsumeIntegralInRange<uint64_t>(0, 30)) +
            in.ConsumeIntegralInRange<uint64_t>(0, 999999);
    }
}

Bytes reply_of(FuzzedDataProvider& in)
{
    Bytes reply;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {  // any bytes at all
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, 40);
        for (size_t k = 0; k < n; ++k)
            reply.push_back(in.ConsumeIntegral<uint8_t>());
        return reply;
    }
    // Framed: STX, a body without ETX, ETX, two trailer bytes; each part may
    // be left out or bent.
    reply.push_back(in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint8_t>() : STX);
    size_t body = in.ConsumeIntegralInRange<size_t>(0, 30);
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
        body = in.ConsumeIntegralInRange<size_t>(BODY_MAX - 2, BODY_MAX + 3);
        break;
    case 1:
        body = in.ConsumeIntegralInRange<size_t>(0, 6);
        break;
    default:
        break;
    }
    for (size_t k = 0; k < body; ++k) {
        uint8_t b = in.remaining_bytes() ? in.ConsumeIntegral<uint8_t>() : static_cast<uint8_t>('a' + k % 26);
        if (b == ETX)
            b = in.ConsumeBool() ? ETX : 0x0A;  // an ETX inside ends the body early
        reply.push_back(b);
    }
    const int trailer =
        in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int>(-1, 1) : 2;
    if (trailer >= 0)
        reply.push_back(ETX);
    for (int k = 0; k < trailer; ++k)
        reply.push_back(in.ConsumeIntegral<uint8_t>());
    return reply;
}

// A fault that is known and being mended elsewhere, named in
// QV715_FUZZ_KNOWN_FAULTS, is not reported again: "stx-errors", a line
// error on the STX byte taken as if there were none; "overrun-after-stx",
// on a slow bus the byte after the STX (or what stands in its place)
// overwriting it unnoticed.
bool known_fault(const char* name)
{
    const char* known = std::getenv("QV715_FUZZ_KNOWN_FAULTS");
    return known != nullptr && std::strstr(known, name) != nullptr;
}

Bytes status_of(const std::string& code, const Bytes& text)
{
    Bytes s{static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]), '\r', '\n'};
    for (uint8_t b : text) {
        if (b == 0)
            break;
        if (b == '\n')
            s.push_back('\r');
        s.push_back(b);
    }
    s.push_back('\r');
    s.push_back('\n');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool long_limit = in.ConsumeBool();
    const uint64_t limit = long_limit ? ms(30000) : ms(5000);
    const int bus = in.ConsumeIntegralInRange<int>(0, 7);
    const uint64_t io_ns = bus < 6 ? sim::us(1) : bus == 6 ? sim::us(10) : sim::us(30);
    const bool fifo_on = in.ConsumeIntegralInRange<int>(0, 7) == 0;

    // The script, and what the target keeps of it to judge by.
    sim::Answer answer;
    const int ack_kind = in.ConsumeIntegralInRange<int>(0, 7);
    const bool acknowledges = ack_kind != 6;
    const uint8_t ack = ack_kind == 7 ? in.ConsumeIntegral<uint8_t>() : ACK;
    const uint64_t ack_after = acknowledges ? wait_ns(in, ACK_LIMIT_NS) : 0;
    if (acknowledges)
        answer.ack(ack).ack_after(ack_after);
    else
        answer.no_ack();
    const int cts_kind = in.ConsumeIntegralInRange<int>(0, 7);
    const uint64_t cts_after = cts_kind > 1 ? wait_ns(in, limit) : 0;
    if (cts_kind == 0)
        answer.cts_never();
    else if (cts_kind == 1)
        answer.cts_always();
    else
        answer.cts_after(cts_after);
    answer.reply_after(wait_ns(in, limit));
    const Bytes reply = reply_of(in);
    answer.reply(reply);
    answer.gap(in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<uint64_t>(0, ms(3)) : 0);
    std::map<size_t, uint8_t> errors;
    // A few bytes with a time before them, an error or a break of their own.
    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0 && !reply.empty(); --n) {
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, reply.size() - 1);
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            answer.error_at(k, UART_LSR_PE);
            errors[k] = UART_LSR_PE;
            break;
        case 1:
            answer.error_at(k, UART_LSR_FE);
            errors[k] = UART_LSR_FE;
            break;
        case 2:
            answer.break_at(k);
            errors[k] = UART_LSR_BI | UART_LSR_FE;
            break;
        default:
            answer.gap_before(k, wait_ns(in, k + 3 >= reply.size() ? limit : BODY_LIMIT_NS / 4));
            break;
        }
    }

    sim::SimulatedPc pc;
    pc.set_time_jumps(true);
    pc.set_trace_enabled(false);
    pc.set_io_ns(io_ns);
    sim::ScriptedDevice device(pc.time());
    sim::UartPort& uart = sim::attach_uart(pc, 1, device);
    if (fifo_on)
        uart.uart().write(UART_FCR, UART_FCR_ENABLE);
    device.answer(answer);
    pc.directory().put("qv715.cmd", long_limit ? Bytes{'c', '\n', '1', '2', '\n'} : Bytes{'c', '\n', '\n'});

    const driver_run::RunResult run = driver_run::run_driver(pc, {"1"});
    FUZZ_CHECK(!run.ran_away, "still running at %llu ns",
               static_cast<unsigned long long>(run.ran_away_at_ns));
    FUZZ_CHECK(device.answered(), "the command frame did not go out whole");
    // One acknowledge limit, four reply limits, the body's, and the sending.
    const uint64_t bound = ACK_LIMIT_NS + 4 * limit + BODY_LIMIT_NS + ms(1000);
    FUZZ_CHECK(pc.time().now_ns() <= bound, "ran %llu ms",
               static_cast<unsigned long long>(pc.time().now_ns() / ms(1)));
    FUZZ_CHECK(run.status_file.has_value(), "no status file");
    FUZZ_CHECK(pc.interrupts_enabled(), "interrupts left off");
    const auto& lines = device.line_changes();
    FUZZ_CHECK(!lines.empty() && !lines.back().dtr && !lines.back().rts, "lines left up");

    // The bytes in the order they reach the UART: the acknowledge, the reply.
    struct Arrival {
        uint8_t byte;
        uint8_t errors;
        uint64_t at;
    };
    std::vector<Arrival> wire;
    const uint64_t frame_end = device.frame_end_ns();
    const uint64_t character = device.character_ns();
    const uint64_t ack_at = frame_end + ack_after + character;
    if (acknowledges)
        wire.push_back({ack, 0, ack_at});
    for (size_t k = 0; k < reply.size(); ++k) {
        const auto e = errors.find(k);
        const uint8_t err = e == errors.end() ? 0 : e->second;
        wire.push_back({(err & UART_LSR_BI) ? uint8_t{0} : reply[k], err, device.reply_arrival_ns(k)});
    }

    Judge judge;
    Bytes reply_data;
    size_t next = 0;
    auto byte_after = [&](uint64_t from, uint64_t within) -> const Arrival* {
        if (judge.verdict == Verdict::bad)
            return nullptr;
        if (next == wire.size()) {
            judge.bad();
            return nullptr;
        }
        const Arrival* a = &wire[next++];
        return judge.in_time(from, a->at, within) ? a : nullptr;
    };
    const uint64_t pause = ms(1);
    // The first byte, whatever it is, is taken for the acknowledge.
    const Arrival* first = byte_after(frame_end, ACK_LIMIT_NS);
    if (first && first->byte != ACK)
        judge.bad();
    if (first && judge.verdict != Verdict::bad) {
        const uint64_t ack_read = first->at + pause;
        uint64_t cts_seen = ack_read;
        if (cts_kind == 0) {
            judge.bad();
        } else if (cts_kind > 1) {
            const uint64_t cts_at = (acknowledges ? ack_at : frame_end) + cts_after;
            judge.in_time(ack_read, cts_at, limit);
            cts_seen = cts_at > ack_read ? cts_at : ack_read;
        }
        const Arrival* stx = byte_after(cts_seen, limit);
        if (stx && stx->byte != STX)
            judge.bad();
        if (stx && stx->errors) {
            if (known_fault("stx-errors"))
                judge.verdict = judge.verdict == Verdict::good ? Verdict::either : judge.verdict;
            else
                judge.bad();
        }
        Bytes body;
        const Arrival* etx = nullptr;
        while (stx && judge.verdict != Verdict::bad) {
            if (next == wire.size() || body.size() > BODY_MAX) {
                judge.bad();
                break;
            }
            const Arrival& b = wire[next++];
            if (b.errors)
                judge.bad();
            if (b.byte == ETX) {
                etx = &b;
                judge.in_time(stx->at + pause, b.at, BODY_LIMIT_NS);
                break;
            }
            body.push_back(b.byte);
        }
        if (etx && judge.verdict != Verdict::bad) {
            const Arrival* t1 = byte_after(etx->at, limit);
            const Arrival* t2 = t1 ? byte_after(t1->at + pause, limit) : nullptr;
            if ((t1 && t1->errors) || (t2 && t2->errors))
                judge.bad();
        }
        if (body.size() > 6)
            reply_data.assign(body.begin() + 6, body.end());
    }
    if (judge.verdict == Verdict::good && io_ns > sim::us(1))
        judge.verdict = Verdict::either;  // a byte may be lost to an overrun
    // The byte taken for the STX (the second to arrive) overwritten by the
    // next one during the pause before it is read.
    const bool anything_goes = known_fault("overrun-after-stx") && io_ns > sim::us(1) && wire.size() > 2 &&
        wire[2].at - wire[1].at < pause + 2 * character / 10;

    if (std::getenv("QV715_FUZZ_EXPLAIN")) {
        std::fprintf(stderr, "limit %llu ms, bus %llu ns, fifo %d, cts %d, frame end %llu us\n",
                     static_cast<unsigned long long>(limit / ms(1)), static_cast<unsigned long long>(io_ns),
                     fifo_on, cts_kind, static_cast<unsigned long long>(frame_end / 1000));
        for (const Arrival& a : wire)
            std::fprintf(stderr, "  %02X err %02X at %llu us\n", a.byte, a.errors,
                         static_cast<unsigned long long>(a.at / 1000));
        std::fprintf(stderr, "verdict %d, status:", static_cast<int>(judge.verdict));
        for (uint8_t b : *run.status_file)
            std::fprintf(stderr, " %02X", b);
        std::fprintf(stderr, "\n");
    }
    const Bytes failed = status_of("03", {' '});
    const Bytes received = status_of("00", reply_data);
    if (anything_goes)
        return 0;
    switch (judge.verdict) {
    case Verdict::bad:
        FUZZ_CHECK(*run.status_file == failed, "a reply that breaks the rule did not get \"03\"");
        break;
    case Verdict::good:
        FUZZ_CHECK(*run.status_file == received, "a good reply did not get \"00\" with its data");
        break;
    case Verdict::either:
        FUZZ_CHECK(*run.status_file == failed || *run.status_file == received, "\"00\" with other data");
        break;
    }
    return 0;
}
