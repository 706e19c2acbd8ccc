// The Telnet stream parser of the RFC 2217 line, fed a fuzzed stream in
// fuzzed pieces.  The target reads the whole stream on its own by the Telnet
// rules and this system's fault rules:
//   - any byte but IAC is data; IAC IAC is a data 0xFF;
//   - IAC WILL/WONT/DO/DONT opt is a negotiation of opt (any byte);
//   - IAC SB body IAC SE is a subnegotiation, IAC IAC inside the body a
//     0xFF of it; its first byte is the option, the rest the payload;
//   - IAC and any other byte is a command that carries nothing;
//   - a body longer than the limit (the fault comes with its first byte past
//     it), an IAC inside a body followed by anything but IAC or SE, or an
//     empty body is a fault, and nothing after it is taken;
//   - an unfinished element at the end of the stream gives nothing yet.
// The parser must give the same events, in order and each at the same byte,
// however the stream is cut; at every cut it goes on as a copy of itself, so
// all of its state is in the object, and each payload lies within the
// parser itself and within the limit.  Then data bytes, negotiations and
// subnegotiations read from the same input are encoded and must parse back
// as themselves, a subnegotiation past the limit as a fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/telnet/telnet.h"

namespace {

using telnet::Event;
using telnet::IAC;
using telnet::Parser;

const size_t LIMIT = Parser::SUBNEGOTIATION_LIMIT;

// One event as the target keeps it: the payload copied out, and the index of
// the byte that completed it.
struct Seen {
    Event::Kind kind;
    uint8_t byte;
    uint8_t option;
    std::vector<uint8_t> payload;
    size_t at;

    bool operator==(const Seen& o) const
    {
        return kind == o.kind && byte == o.byte && option == o.option && payload == o.payload && at == o.at;
    }
};

Seen data(uint8_t b, size_t at) { return {Event::Data, b, 0, {}, at}; }
Seen command(uint8_t b, size_t at) { return {Event::Command, b, 0, {}, at}; }
Seen negotiation(uint8_t verb, uint8_t option, size_t at)
{
    return {Event::Negotiation, verb, option, {}, at};
}
Seen fault(size_t at) { return {Event::Fault, 0, 0, {}, at}; }

bool is_verb(uint8_t b) { return b >= telnet::WILL && b <= telnet::DONT; }

// The whole stream read element by element; `faulted` when it ends in a fault.
std::vector<Seen> reference(const std::vector<uint8_t>& s, bool& faulted)
{
    std::vector<Seen> out;
    faulted = false;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (s[i] != IAC) {
            out.push_back(data(s[i], i));
            ++i;
            continue;
        }
        if (i + 1 == n)
            break;
        const uint8_t c = s[i + 1];
        if (c == IAC) {
            out.push_back(data(IAC, i + 1));
            i += 2;
        } else if (is_verb(c)) {
            if (i + 2 == n)
                break;
            out.push_back(negotiation(c, s[i + 2], i + 2));
            i += 3;
        } else if (c != telnet::SB) {
            out.push_back(command(c, i + 1));
            i += 2;
        } else {
            // The body: plain bytes and IAC IAC pairs up to IAC SE.
            std::vector<uint8_t> body;
            size_t j = i + 2;
            for (;;) {
                if (j == n)
                    return out;   // unfinished
                size_t last = j;  // the byte that adds to the body
                uint8_t value = s[j];
                if (value == IAC) {
                    if (j + 1 == n)
                        return out;
                    last = j + 1;
                    if (s[j + 1] == telnet::SE) {
                        if (body.empty()) {
                            out.push_back(fault(last));
                            faulted = true;
                            return out;
                        }
                        out.push_back({Event::Subnegotiation, 0, body[0],
                                       std::vector<uint8_t>(body.begin() + 1, body.end()), last});
                        i = last + 1;
                        break;
                    }
                    if (s[j + 1] != IAC) {
                        out.push_back(fault(last));
                        faulted = true;
                        return out;
                    }
                }
                if (body.size() == LIMIT) {
                    out.push_back(fault(last));
                    faulted = true;
                    return out;
                }
                body.push_back(value);
                j = last + 1;
            }
        }
    }
    return out;
}

// Feeds `n` bytes, the first of them stream byte `at`, keeping every event.
void feed(Parser& parser, const uint8_t* bytes, size_t n, size_t at, std::vector<Seen>& out)
{
    const uint8_t* const inside = reinterpret_cast<const uint8_t*>(&parser);
    for (size_t k = 0; k < n; ++k) {
        Event e;
        if (!parser.feed(bytes[k], e))
            continue;
        Seen seen{e.kind, 0, 0, {}, at + k};
        switch (e.kind) {
        case Event::Data:
        case Event::Command:
            seen.byte = e.byte;
            break;
        case Event::Negotiation:
            FUZZ_CHECK(is_verb(e.byte), "negotiation verb %02X", e.byte);
            seen.byte = e.byte;
            seen.option = e.option;
            break;
        case Event::Subnegotiation:
            FUZZ_CHECK(e.length < LIMIT, "payload of %zu bytes", e.length);
            FUZZ_CHECK(e.payload >= inside && e.payload + e.length <= inside + sizeof parser,
                       "payload outside the parser");
            seen.option = e.option;
            seen.payload.assign(e.payload, e.payload + e.length);
            break;
        case Event::Fault:
            break;
        }
        out.push_back(seen);
    }
}

// Data bytes, negotiations and subnegotiations read from `input`, encoded,
// must parse back as themselves.
void round_trip(const std::vector<uint8_t>& input)
{
    FuzzedDataProvider in(input.data(), input.size());
    std::string wire;
    std::vector<Seen> expected;
    bool past_limit = false;
    while (in.remaining_bytes() > 0 && !past_limit) {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            const uint8_t b = in.ConsumeIntegral<uint8_t>();
            uint8_t pair[2];
            const size_t n = telnet::encode_data(b, pair);
            FUZZ_CHECK(n == (b == IAC ? 2u : 1u) && pair[0] == b && (n == 1 || pair[1] == IAC),
                       "encoding of %02X", b);
            wire.append(reinterpret_cast<const char*>(pair), n);
            expected.push_back(data(b, wire.size() - 1));
            break;
        }
        case 1: {
            const uint8_t verb = static_cast<uint8_t>(telnet::WILL + in.ConsumeIntegralInRange<int>(0, 3));
            const uint8_t option = in.ConsumeIntegral<uint8_t>();
            telnet::append_negotiation(wire, verb, option);
            expected.push_back(negotiation(verb, option, wire.size() - 1));
            break;
        }
        default: {
            const uint8_t option = in.ConsumeIntegral<uint8_t>();
            const size_t want = in.ConsumeIntegralInRange<size_t>(0, LIMIT + 2);
            const std::vector<uint8_t> payload = in.ConsumeBytes<uint8_t>(want);
            const size_t start = wire.size();
            telnet::append_subnegotiation(wire, option, payload.data(), payload.size());
            size_t escaped = option == IAC ? 1 : 0;
            for (uint8_t b : payload)
                escaped += b == IAC;
            FUZZ_CHECK(wire.size() - start == 5 + payload.size() + escaped,
                       "subnegotiation of %zu bytes took %zu on the wire", payload.size(),
                       wire.size() - start);
            if (1 + payload.size() <= LIMIT) {
                expected.push_back({Event::Subnegotiation, 0, option, payload, wire.size() - 1});
            } else {
                // The fault comes with the first payload byte past the limit.
                size_t at = start + 2 + (option == IAC ? 2 : 1);
                for (size_t k = 0; k < LIMIT - 1; ++k)
                    at += payload[k] == IAC ? 2 : 1;
                at += payload[LIMIT - 1] == IAC ? 1 : 0;
                expected.push_back(fault(at));
                past_limit = true;
            }
            break;
        }
        }
    }
    Parser parser;
    std::vector<Seen> got;
    feed(parser, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), 0, got);
    FUZZ_CHECK(got.size() == expected.size(), "%zu events came back of %zu", got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k)
        FUZZ_CHECK(got[k] == expected[k], "event %zu came back otherwise", k);
    FUZZ_CHECK(parser.failed() == past_limit, "failed() is %d", parser.failed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    FuzzedDataProvider in(input, size);
    const size_t cuts = in.ConsumeIntegralInRange<size_t>(0, 8);
    std::vector<size_t> pieces;
    for (size_t k = 0; k < cuts; ++k)
        pieces.push_back(in.ConsumeIntegralInRange<size_t>(0, 300));
    const std::vector<uint8_t> stream = in.ConsumeRemainingBytes<uint8_t>();

    bool faulted = false;
    const std::vector<Seen> expected = reference(stream, faulted);

    // Two places for the parser: at every cut it moves to the other one.
    Parser places[2];
    int current = 0;
    std::vector<Seen> got;
    size_t at = 0;
    for (size_t piece = 0; at < stream.size(); ++piece) {
        size_t n = piece < pieces.size() ? pieces[piece] : stream.size() - at;
        if (n > stream.size() - at)
            n = stream.size() - at;
        feed(places[current], stream.data() + at, n, at, got);
        at += n;
        places[1 - current] = places[current];
        places[current] = Parser{};
        current = 1 - current;
        size_t due = 0;
        while (due < expected.size() && expected[due].at < at)
            ++due;
        FUZZ_CHECK(got.size() == due, "%zu events after %zu bytes, %zu due", got.size(), at, due);
        for (size_t k = 0; k < due; ++k)
            FUZZ_CHECK(got[k] == expected[k], "event %zu differs", k);
    }
    FUZZ_CHECK(got.size() == expected.size(), "%zu events of %zu", got.size(), expected.size());
    FUZZ_CHECK(places[current].failed() == faulted, "failed() is %d", places[current].failed());

    round_trip(stream);
    return 0;
}
