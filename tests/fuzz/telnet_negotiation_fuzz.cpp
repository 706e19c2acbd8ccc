// Telnet option negotiation, fuzzed two ways.
//
// Against a hostile peer (any WILL, WONT, DO and DONT, our own requests in
// between): every answer is one negotiation of the option asked about, on
// the side asked about; it enables only an option accepted on that side and
// only in reply to a request to enable; a request for the state the side is
// in already, or one repeated straight away, is never answered; a request to
// enable an option we do not accept is refused once at most, however often
// it comes; no side is on that we neither accept nor asked for; after the
// peer's WONT or DONT the side is off.  The answers stay within the budget,
// and the peer is cut off only once it has sent more requests than that.
//
// Between two ends of this kind (fuzzed accepted options, fuzzed requests,
// the messages delivered in a fuzzed order): no request gets more than one
// answer and no answer gets one, nobody is cut off, and at the end both
// ends agree on every option, which is on exactly when it was asked for and
// the other end accepts it, or both asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz_check.h"
#include "platform/telnet/negotiation.h"
#include "platform/telnet/telnet.h"

namespace {

using telnet::DO;
using telnet::DONT;
using telnet::IAC;
using telnet::Negotiation;
using telnet::WILL;
using telnet::WONT;

// A few options, so that the fuzzer meets one option again and again; the
// edges of the byte are among them.
const uint8_t OPTIONS[] = {0, 1, 3, 24, 44, 200, 254, 255};
const int OPTION_COUNT = sizeof OPTIONS;
// Stands in the accepted list for an option of OPTIONS that is not accepted;
// it is never negotiated.
const uint8_t UNUSED_OPTION = 100;

uint8_t pick(uint8_t mask, int k) { return (mask >> k) & 1 ? OPTIONS[k] : UNUSED_OPTION; }

bool has(uint8_t mask, int k) { return ((mask >> k) & 1) != 0; }

// A Negotiation that accepts the options of OPTIONS in `local` and `remote`
// (bit k for OPTIONS[k]).
struct End {
    uint8_t local, remote;
    Negotiation n;

    End(uint8_t l, uint8_t r)
        : local(l),
          remote(r),
          n({pick(l, 0), pick(l, 1), pick(l, 2), pick(l, 3), pick(l, 4), pick(l, 5), pick(l, 6), pick(l, 7)},
            {pick(r, 0), pick(r, 1), pick(r, 2), pick(r, 3), pick(r, 4), pick(r, 5), pick(r, 6), pick(r, 7)})
    {}
};

bool enabling(uint8_t verb) { return verb == WILL || verb == DO; }

// The verbs that answer `verb` on its side: yes first.
void answers_to(uint8_t verb, uint8_t& yes, uint8_t& no)
{
    const bool peer_side = verb == WILL || verb == WONT;  // the peer's side: we say DO/DONT
    yes = peer_side ? DO : WILL;
    no = peer_side ? DONT : WONT;
}

void hostile_peer(FuzzedDataProvider& in)
{
    const uint8_t local = in.ConsumeIntegral<uint8_t>();
    const uint8_t remote = in.ConsumeIntegral<uint8_t>();
    End us(local, remote);
    bool requested_local[OPTION_COUNT] = {}, requested_remote[OPTION_COUNT] = {};
    int refusals[2][OPTION_COUNT] = {};  // [peer side?][option]
    unsigned answers = 0, received = 0;
    int last_verb = -1, last_k = -1;

    while (in.remaining_bytes() > 0) {
        const uint8_t step = in.ConsumeIntegral<uint8_t>();
        const int k = step & 7;
        const uint8_t option = OPTIONS[k];
        const int action = (step >> 3) % 6;
        std::string out;
        if (action == 4 || action == 5) {
            // Our own request: one message at most, the one asked for.
            const bool ours = action == 4;
            const bool was = ours ? us.n.local_enabled(option) : us.n.remote_enabled(option);
            if (ours) {
                us.n.request_local(option, out);
                requested_local[k] = true;
            } else {
                us.n.request_remote(option, out);
                requested_remote[k] = true;
            }
            FUZZ_CHECK(out.empty() || (out.size() == 3 && !was), "request of %u wrote %zu bytes", option,
                       out.size());
            if (!out.empty())
                FUZZ_CHECK(uint8_t(out[0]) == IAC && uint8_t(out[1]) == (ours ? WILL : DO) &&
                               uint8_t(out[2]) == option,
                           "request of %u", option);
            last_verb = -1;
            continue;
        }

        const uint8_t verb = static_cast<uint8_t>(WILL + action);
        const bool peer_side = verb == WILL || verb == WONT;
        const bool accepted = has(peer_side ? remote : local, k);
        const bool was_on = peer_side ? us.n.remote_enabled(option) : us.n.local_enabled(option);
        ++received;
        const bool going_on = us.n.receive(verb, option, out);
        if (!going_on) {
            FUZZ_CHECK(received > Negotiation::ANSWER_BUDGET, "cut off after %u requests", received);
            FUZZ_CHECK(out.empty(), "an answer with the cut-off");
            return;
        }
        const bool now_on = peer_side ? us.n.remote_enabled(option) : us.n.local_enabled(option);
        const bool requested = peer_side ? requested_remote[k] : requested_local[k];

        if (!out.empty()) {
            uint8_t yes, no;
            answers_to(verb, yes, no);
            FUZZ_CHECK(out.size() == 3 && uint8_t(out[0]) == IAC && uint8_t(out[2]) == option &&
                           (uint8_t(out[1]) == yes || uint8_t(out[1]) == no),
                       "answer to %02X %u", verb, option);
            FUZZ_CHECK(uint8_t(out[1]) == no || (enabling(verb) && accepted), "%02X %u enabled", verb,
                       option);
            FUZZ_CHECK(enabling(verb) ? !was_on : was_on, "%02X %u answered in the state it asks for", verb,
                       option);
            FUZZ_CHECK(!(last_verb == verb && last_k == k), "%02X %u answered twice in a row", verb, option);
            if (enabling(verb) && uint8_t(out[1]) == no)
                FUZZ_CHECK(++refusals[peer_side][k] == 1, "%02X %u refused again", verb, option);
            ++answers;
            FUZZ_CHECK(answers <= Negotiation::ANSWER_BUDGET, "%u answers", answers);
        }
        if (!enabling(verb))
            FUZZ_CHECK(!now_on, "%02X %u left the side on", verb, option);
        else if (accepted)
            FUZZ_CHECK(now_on, "%02X %u of an accepted option left the side off", verb, option);
        FUZZ_CHECK(!now_on || accepted || requested, "side of %u on unasked", option);
        last_verb = verb;
        last_k = k;
    }
}

struct Wire {
    std::deque<uint8_t> bytes;
    void put(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Delivers the first message on `wire` to `to`, its answer onto `back`.
void deliver(Wire& wire, End& to, Wire& back, unsigned& answers)
{
    FUZZ_CHECK(wire.bytes.size() >= 3 && wire.bytes[0] == IAC, "a broken message on the wire");
    const uint8_t verb = wire.bytes[1], option = wire.bytes[2];
    wire.bytes.erase(wire.bytes.begin(), wire.bytes.begin() + 3);
    std::string out;
    FUZZ_CHECK(to.n.receive(verb, option, out), "an end of this kind cut off");
    FUZZ_CHECK(out.size() == 0 || out.size() == 3, "answer of %zu bytes", out.size());
    answers += out.size() / 3;
    back.put(out);
}

void two_ends(FuzzedDataProvider& in)
{
    End a(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
    End b(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
    // Requests: bit k of each mask for OPTIONS[k].
    const uint8_t a_local = in.ConsumeIntegral<uint8_t>(), a_remote = in.ConsumeIntegral<uint8_t>();
    const uint8_t b_local = in.ConsumeIntegral<uint8_t>(), b_remote = in.ConsumeIntegral<uint8_t>();
    Wire to_b, to_a;
    unsigned requests = 0;
    for (int k = 0; k < OPTION_COUNT; ++k) {
        std::string out;
        if (has(a_local, k))
            a.n.request_local(OPTIONS[k], out);
        if (has(a_remote, k))
            a.n.request_remote(OPTIONS[k], out);
        to_b.put(out);
        requests += out.size() / 3;
        out.clear();
        if (has(b_local, k))
            b.n.request_local(OPTIONS[k], out);
        if (has(b_remote, k))
            b.n.request_remote(OPTIONS[k], out);
        to_a.put(out);
        requests += out.size() / 3;
    }

    unsigned answers = 0, deliveries = 0;
    while (!to_a.bytes.empty() || !to_b.bytes.empty()) {
        const bool a_first = in.ConsumeBool();
        if ((a_first && !to_a.bytes.empty()) || to_b.bytes.empty())
            deliver(to_a, a, to_b, answers);
        else
            deliver(to_b, b, to_a, answers);
        ++deliveries;
        FUZZ_CHECK(deliveries <= 2 * requests, "%u deliveries for %u requests", deliveries, requests);
    }
    FUZZ_CHECK(answers <= requests, "%u answers to %u requests", answers, requests);

    for (int k = 0; k < OPTION_COUNT; ++k) {
        const uint8_t o = OPTIONS[k];
        FUZZ_CHECK(a.n.local_enabled(o) == b.n.remote_enabled(o), "ends differ on A's side of %u", o);
        FUZZ_CHECK(a.n.remote_enabled(o) == b.n.local_enabled(o), "ends differ on B's side of %u", o);
        const bool a_side = (has(a_local, k) && has(b.remote, k)) || (has(b_remote, k) && has(a.local, k)) ||
            (has(a_local, k) && has(b_remote, k));
        const bool b_side = (has(b_local, k) && has(a.remote, k)) || (has(a_remote, k) && has(b.local, k)) ||
            (has(b_local, k) && has(a_remote, k));
        FUZZ_CHECK(a.n.local_enabled(o) == a_side, "A's side of %u is %d", o, a.n.local_enabled(o));
        FUZZ_CHECK(b.n.local_enabled(o) == b_side, "B's side of %u is %d", o, b.n.local_enabled(o));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    FuzzedDataProvider in(input, size);
    if (in.ConsumeBool())
        two_ends(in);
    else
        hostile_peer(in);
    return 0;
}
