// The null-modem decoder of the TCP line, fed a fuzzed stream in fuzzed
// pieces.  The target decodes the stream on its own by the protocol's rule
// (0xFF 0xFF is a data 0xFF, 0xFF c a control byte c that sets CTS from bit
// 0, DSR from bit 1 and brings a break with bit 2, any other byte is data)
// and the decoder must give the same characters, in order, and the same
// modem status after every piece, however the stream is cut.  Every data
// byte it encodes must decode to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz_check.h"
#include "hw/uart_regs.h"
#include "platform/host/nullmodem_codec.h"

namespace {

struct Reference {
    bool escaped = false;
    uint8_t status = 0;
    std::deque<uart::RxChar> out;

    void feed(uint8_t b)
    {
        if (!escaped && b == 0xFF) {
            escaped = true;
            return;
        }
        if (!escaped) {
            out.push_back({b, 0});
            return;
        }
        escaped = false;
        if (b == 0xFF) {
            out.push_back({0xFF, 0});
            return;
        }
        status = static_cast<uint8_t>(((b & 1) ? UART_MSR_CTS : 0) | ((b & 2) ? UART_MSR_DSR : 0));
        if (b & 4)
            out.push_back({0x00, UART_LSR_BI | UART_LSR_FE});
    }
};

bool same(const std::deque<uart::RxChar>& a, const std::deque<uart::RxChar>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].data != b[k].data || a[k].errors != b[k].errors)
            return false;
    return true;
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

    host::NullModemDecoder decoder;
    Reference reference;
    std::deque<uart::RxChar> got;
    size_t at = 0;
    for (size_t piece = 0; at < stream.size(); ++piece) {
        size_t n = piece < pieces.size() ? pieces[piece] : stream.size() - at;
        if (n > stream.size() - at)
            n = stream.size() - at;
        decoder.feed(stream.data() + at, n, got);
        for (size_t k = 0; k < n; ++k)
            reference.feed(stream[at + k]);
        at += n;
        FUZZ_CHECK(same(got, reference.out), "characters differ after %zu bytes", at);
        FUZZ_CHECK(decoder.modem_status() == reference.status, "modem status %02X, expected %02X",
                   decoder.modem_status(), reference.status);
        if (piece > stream.size() + 8)
            break;  // zero-length pieces only: the rest in one
    }

    // Data bytes as the encoder writes them come back as themselves.
    host::NullModemDecoder fresh;
    std::deque<uart::RxChar> back;
    for (uint8_t b : stream) {
        uint8_t wire[2];
        const size_t n = nullmodem::encode_data(b, wire);
        FUZZ_CHECK(n == (b == 0xFF ? 2u : 1u), "encoding of %02X is %zu bytes", b, n);
        fresh.feed(wire, n, back);
    }
    FUZZ_CHECK(back.size() == stream.size(), "%zu data bytes came back of %zu", back.size(), stream.size());
    for (size_t k = 0; k < stream.size(); ++k)
        FUZZ_CHECK(back[k].data == stream[k] && back[k].errors == 0, "byte %zu", k);
    return 0;
}
