// The byte-level decoders of the hosted lines: tty parity marks and the
// null-modem escapes.  Both must survive a mark split across two reads.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/host/nullmodem_codec.h"
#include "platform/host/parity_marks.h"

namespace {

struct Char {
    uint8_t data;
    uint8_t errors;
    bool operator==(const Char& o) const { return data == o.data && errors == o.errors; }
};

std::ostream& operator<<(std::ostream& os, const Char& c)
{
    return os << "{" << int(c.data) << "," << int(c.errors) << "}";
}

const uint8_t BREAK = UART_LSR_BI | UART_LSR_FE;

std::vector<Char> chars(const std::deque<uart::RxChar>& q)
{
    std::vector<Char> v;
    for (const auto& c : q)
        v.push_back({c.data, c.errors});
    return v;
}

// Every way of cutting the input in two must decode the same.
template <typename Decoder>
void expect_all_splits(const std::vector<uint8_t>& in, const std::vector<Char>& want, bool parity = false)
{
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        Decoder d;
        if constexpr (std::is_same_v<Decoder, host::ParityMarkDecoder>)
            d.set_parity_enabled(parity);
        std::deque<uart::RxChar> out;
        d.feed(in.data(), cut, out);
        d.feed(in.data() + cut, in.size() - cut, out);
        EXPECT_EQ(chars(out), want) << "cut at " << cut;
    }
}

struct MarkCase {
    const char* name;
    std::vector<uint8_t> in;
    bool parity;
    std::vector<Char> want;
};

TEST(ParityMarks, DecodesMarksWhereverTheReadsSplit)
{
    const MarkCase cases[] = {
        {"plain", {0x41, 0x00, 0x42}, false, {{0x41, 0}, {0x00, 0}, {0x42, 0}}},
        {"doubled FF is data", {0xFF, 0xFF, 0x41}, false, {{0xFF, 0}, {0x41, 0}}},
        {"break", {0x41, 0xFF, 0x00, 0x00, 0x42}, false, {{0x41, 0}, {0x00, BREAK}, {0x42, 0}}},
        {"framing error", {0xFF, 0x00, 0x37}, false, {{0x37, UART_LSR_FE}}},
        {"parity error", {0xFF, 0x00, 0x37}, true, {{0x37, UART_LSR_PE}}},
        {"FF FF then mark", {0xFF, 0xFF, 0xFF, 0x00, 0xFF}, false, {{0xFF, 0}, {0xFF, UART_LSR_FE}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_all_splits<host::ParityMarkDecoder>(c.in, c.want, c.parity);
    }
}

TEST(NullModem, DecodesDataEscapesAndBreaks)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        std::vector<Char> want;
    } const cases[] = {
        {"data", {0x02, 0x41, 0x03}, {{0x02, 0}, {0x41, 0}, {0x03, 0}}},
        {"escaped FF", {0x41, 0xFF, 0xFF, 0x42}, {{0x41, 0}, {0xFF, 0}, {0x42, 0}}},
        {"control is no data", {0x41, 0xFF, 0x03, 0x42}, {{0x41, 0}, {0x42, 0}}},
        {"break", {0xFF, 0x07, 0x42}, {{0x00, BREAK}, {0x42, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_all_splits<host::NullModemDecoder>(c.in, c.want);
    }
}

TEST(NullModem, ControlBytesSetCtsAndDsrEachTime)
{
    host::NullModemDecoder d;
    std::deque<uart::RxChar> out;
    EXPECT_EQ(d.modem_status(), 0) << "lines start off until the peer says otherwise";
    const struct {
        uint8_t control;
        uint8_t msr;
    } steps[] = {{0x01, UART_MSR_CTS},
                 {0x03, UART_MSR_CTS | UART_MSR_DSR},
                 {0x02, UART_MSR_DSR},
                 {0x04, 0},
                 {0x00, 0}};
    for (const auto& s : steps) {
        const uint8_t bytes[] = {0xFF, s.control};
        d.feed(bytes, 1, out);
        d.feed(bytes + 1, 1, out);
        EXPECT_EQ(d.modem_status(), s.msr) << "control " << int(s.control);
    }
}

TEST(NullModem, EncodesDataAndControl)
{
    uint8_t out[2] = {};
    ASSERT_EQ(nullmodem::encode_data(0x41, out), 1u);
    EXPECT_EQ(out[0], 0x41);
    ASSERT_EQ(nullmodem::encode_data(0xFF, out), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    host::nullmodem_encode_control(true, false, false, out);
    EXPECT_EQ(out[1], 0x01);
    host::nullmodem_encode_control(false, true, true, out);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x06);
}

}  // namespace
