// The null-modem decoder that both ends of the TCP line use, fed a fuzzed
// stream in fuzzed pieces.  The target splits the stream on its own by the
// protocol's rule (0xFF 0xFF is a data 0xFF, 0xFF c a control byte c, any
// other byte is data) and the decoder must give the same events, in order,
// however the stream is cut.  Every data byte and every set of lines it
// encodes must decode to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/nullmodem/nullmodem.h"

namespace {

struct Reference {
    bool escaped = false;
    std::vector<nullmodem::Event> out;

    void feed(uint8_t b)
    {
        if (!escaped && b == 0xFF) {
            escaped = true;
            return;
        }
        const bool control = escaped && b != 0xFF;
        escaped = false;
        out.push_back({control, b});
    }
};

bool same(const std::vector<nullmodem::Event>& a, const std::vector<nullmodem::Event>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].is_control != b[k].is_control || a[k].value != b[k].value)
            return false;
    return true;
}

void decode(nullmodem::Decoder& decoder, const uint8_t* bytes, size_t n, std::vector<nullmodem::Event>& out)
{
    for (size_t k = 0; k < n; ++k) {
        nullmodem::Event event;
        if (decoder.feed(bytes[k], event))
            out.push_back(event);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const size_t cuts = in.ConsumeIntegralInRange<size_t>(0, 8);
    std::vector<size_t> pieces;
    for (size_t k = 0; k < cuts; ++k)
        pieces.push_back(in.ConsumeIntegralInRange<size_t>(0, 16));
    const std::vector<uint8_t> stream = in.ConsumeRemainingBytes<uint8_t>();

    nullmodem::Decoder decoder;
    Reference reference;
    std::vector<nullmodem::Event> got;
    size_t at = 0;
    for (size_t piece = 0; at < stream.size(); ++piece) {
        size_t n = piece < pieces.size() ? pieces[piece] : stream.size() - at;
        if (n > stream.size() - at)
            n = stream.size() - at;
        decode(decoder, stream.data() + at, n, got);
        for (size_t k = 0; k < n; ++k)
            reference.feed(stream[at + k]);
        at += n;
        FUZZ_CHECK(same(got, reference.out), "events differ after %zu bytes", at);
        if (piece > stream.size() + 8)
            break;  // zero-length pieces only: the rest in one
    }

    // What the encoder writes comes back as itself: data bytes, and the lines
    // of each way a control byte travels.
    nullmodem::Decoder fresh;
    std::vector<nullmodem::Event> back;
    for (uint8_t b : stream) {
        const nullmodem::Piece p = nullmodem::data_piece(b);
        FUZZ_CHECK(p.size == (b == 0xFF ? 2u : 1u), "encoding of %02X is %zu bytes", b, p.size);
        decode(fresh, p.begin(), p.size, back);
    }
    FUZZ_CHECK(back.size() == stream.size(), "%zu data bytes came back of %zu", back.size(), stream.size());
    for (size_t k = 0; k < stream.size(); ++k)
        FUZZ_CHECK(!back[k].is_control && back[k].value == stream[k], "byte %zu", k);
    for (uint8_t b : stream) {
        const nullmodem::DeviceLines lines{(b & 1) != 0, (b & 2) != 0, (b & 4) != 0};
        const nullmodem::Piece p = nullmodem::control_piece(lines);
        std::vector<nullmodem::Event> one;
        nullmodem::Decoder d;
        decode(d, p.begin(), p.size, one);
        FUZZ_CHECK(one.size() == 1 && one[0].is_control, "lines %02X made no control byte", b & 7);
        const nullmodem::DeviceLines seen = nullmodem::device_lines(one[0].value);
        FUZZ_CHECK(seen.cts == lines.cts && seen.dsr == lines.dsr && seen.brk == lines.brk,
                   "lines %02X came back otherwise", b & 7);
    }
    return 0;
}
