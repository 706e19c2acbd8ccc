// The byte-level codecs of the hosted lines: tty parity marks and the
// null-modem stream.  Both must survive a mark split across two reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/linux/parity_marks.h"
#include "platform/nullmodem/nullmodem.h"

namespace {

// A received character with the equality and printing that EXPECT_EQ needs to compare whole
// sequences and show where they differ.
struct Char {
    uint8_t data;
    uint8_t errors;
    bool operator==(const Char& o) const { return data == o.data && errors == o.errors; }
};

std::ostream& operator<<(std::ostream& os, const Char& c)
{
    // Without the casts a uint8_t would be written as a character, and 0x00 would be invisible in
    // a failure message.
    return os << "{" << int(c.data) << "," << int(c.errors) << "}";
}

// A break sets both bits: the line stays low through the stop bit too, so it is a framing error as
// well. The data byte with it is 0x00.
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
    // Both ends are included, so an empty first or second read is tried too; five bytes give six
    // cuts.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        // New for each cut, so that a half-read mark can carry over between the two feeds but not
        // into the next cut.
        Decoder d;
        // Compiled only for the decoder that has this setting, so the template also accepts one
        // without it.
        if constexpr (std::is_same_v<Decoder, linux_os::ParityMarkDecoder>)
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
    // FF starts a mark: FF FF is the data byte FF, FF 00 00 a break, and FF 00 37 is 37 with an
    // error. The parity setting alone decides whether that error is PE or FE. In the last case the
    // final FF is the damaged character itself, not the start of another mark.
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
        expect_all_splits<linux_os::ParityMarkDecoder>(c.in, c.want, c.parity);
    }
}

// The null-modem stream as either end receives it: data and control bytes,
// whatever way the reads split it.
struct StreamCase {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<std::string> want;  // "data 41" or "control 03"
};

// The decoder belongs to the caller and keeps its state, so an FF at the end of one call is
// completed by the first byte of the next.
std::vector<std::string> events_of(nullmodem::Decoder& d, const uint8_t* bytes, size_t count)
{
    std::vector<std::string> out;
    for (size_t n = 0; n < count; ++n) {
        nullmodem::Event e;
        // No event yet: the byte was an FF whose meaning depends on the one after it. The event is
        // read only after feed() returns true.
        if (!d.feed(bytes[n], e))
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%s %02X", e.is_control ? "control" : "data", e.value);
        out.push_back(text);
    }
    return out;
}

TEST(NullModem, DecodesDataAndControlWhereverTheReadsSplit)
{
    // FF here announces a control byte, unless a second FF makes it data. FF 00 00 is thus control
    // 00 followed by data 00, where the tty marks above read the same three bytes as a break.
    const StreamCase cases[] = {
        {"data", {0x02, 0x41, 0x03}, {"data 02", "data 41", "data 03"}},
        {"escaped FF", {0x41, 0xFF, 0xFF, 0x42}, {"data 41", "data FF", "data 42"}},
        {"control", {0x41, 0xFF, 0x03, 0x42}, {"data 41", "control 03", "data 42"}},
        {"control 00 is no data", {0xFF, 0x00, 0x00}, {"control 00", "data 00"}},
        {"break", {0xFF, 0x07}, {"control 07"}},
        {"FF FF then control", {0xFF, 0xFF, 0xFF, 0x01}, {"data FF", "control 01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            nullmodem::Decoder d;
            std::vector<std::string> got = events_of(d, c.in.data(), cut);
            // Must run after the first part, as both calls advance the same decoder.
            const std::vector<std::string> rest = events_of(d, c.in.data() + cut, c.in.size() - cut);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, c.want) << "cut at " << cut;
        }
    }
}

std::vector<uint8_t> wire(const nullmodem::Piece& p) { return std::vector<uint8_t>(p.begin(), p.end()); }

// FF is the one value here that needs two bytes, as it would otherwise announce a control byte. 00
// goes out as it is.
TEST(NullModem, EncodesDataAsOneByteOrTheEscapedPair)
{
    EXPECT_EQ(wire(nullmodem::data_piece(0x41)), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(wire(nullmodem::data_piece(0x00)), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(wire(nullmodem::data_piece(0xFF)), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// Each line has its own bit, both ways, and reads back as it was sent.
TEST(NullModem, ControlBytesCarryTheLinesOfEachEnd)
{
    // One table serves both directions, since RTS and CTS share bit 0, DTR and DSR bit 1, and the
    // break has bit 2: all three together give 1 + 2 + 4 = 07. None of these values is FF, so a
    // control pair cannot be taken for escaped data.
    const struct {
        bool first, second, brk;  // RTS, DTR or CTS, DSR
        uint8_t control;
    } cases[] = {{false, false, false, 0x00}, {true, false, false, 0x01}, {false, true, false, 0x02},
                 {true, true, false, 0x03},   {false, false, true, 0x04}, {true, true, true, 0x07}};
    for (const auto& c : cases) {
        const nullmodem::DriverLines driver{c.first, c.second, c.brk};
        const nullmodem::DeviceLines device{c.first, c.second, c.brk};
        EXPECT_EQ(wire(nullmodem::control_piece(driver)), (std::vector<uint8_t>{0xFF, c.control}));
        EXPECT_EQ(wire(nullmodem::control_piece(device)), (std::vector<uint8_t>{0xFF, c.control}));
        // Decoded from the table's value, not from the piece just encoded, so that matching
        // mistakes in the two directions cannot cancel out.
        const nullmodem::DriverLines d = nullmodem::driver_lines(c.control);
        EXPECT_TRUE(d.rts == c.first && d.dtr == c.second && d.brk == c.brk) << int(c.control);
        const nullmodem::DeviceLines e = nullmodem::device_lines(c.control);
        EXPECT_TRUE(e.cts == c.first && e.dsr == c.second && e.brk == c.brk) << int(c.control);
    }
}

}  // namespace
