// The time of one character, as the UART model and the simulated device
// both take it from hw/serial_timing.h.
#include <initializer_list>
#include <gtest/gtest.h>

#include "case_name.h"
#include "hw/serial_timing.h"
#include "hw/uart_regs.h"
#include "platform/sim/scripted_device.h"
#include "platform/sim/virtual_time.h"
#include "platform/uart16550/uart16550.h"

namespace {

struct TimingCase {
    uint8_t lcr;
    uint32_t clock_hz;
    uint32_t divisor;
    unsigned half_bits;
    uint64_t character_ns;
};

void PrintTo(const TimingCase& c, std::ostream* os)
{
    *os << "LCR 0x" << std::hex << int(c.lcr) << std::dec << " at " << c.clock_hz << " / " << c.divisor;
}

class CharacterTime : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CharacterTime, CountsStartDataParityAndStopBits)
{
    const TimingCase& c = GetParam();
    EXPECT_EQ(serial_timing::character_half_bits(c.lcr), c.half_bits);
    EXPECT_EQ(serial_timing::character_ns(c.lcr, c.clock_hz, c.divisor), c.character_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, CharacterTime,
    ::testing::Values(TimingCase{0x03, UART_BASE_BAUD, 12, 20, 1041667},        // 8N1 at 9600: 10 bits
                      TimingCase{0x03, 9600, 1, 20, 1041667},                   // the same as a plain rate
                      TimingCase{0x00, 9600, 1, 14, 729167},                    // 5N1: 7 bits
                      TimingCase{0x04, 9600, 1, 15, 781250},                    // 5N1.5: 7.5 bits
                      TimingCase{0x04, UART_BASE_BAUD, 1, 15, 65104},           // 5N1.5 at 115200
                      TimingCase{0x07, 9600, 1, 22, 1145833},                   // 8N2: 11 bits
                      TimingCase{0x1F, UART_BASE_BAUD, 6, 24, 625000},          // 8E2: 12 bits, the longest
                      TimingCase{0x0A, UART_BASE_BAUD, 1047, 20, 90885417},     // 7O1, divisor 1047
                      TimingCase{0x0A, 110, 1, 20, 90909091},                   // 7O1 at a plain 110 baud
                      TimingCase{0x00, UART_BASE_BAUD, 65536, 14, 3982222222},  // the slowest setting
                      TimingCase{0x43, 9600, 1, 20, 1041667}),                  // break: the same timing
    case_names::by_words);

// The two ends of the simulated wire pace their characters alike at every
// framing and at each rate that a divisor gives exactly.
TEST(CharacterTime, DeviceAndUartAgreeOnEveryFraming)
{
    struct Clock : uart::TimeSource {
        uint64_t now_ns() override { return 0; }
    } clock;
    for (uint16_t divisor : std::initializer_list<uint16_t>{1, 6, 12, 96, 384}) {
        for (unsigned lcr = 0; lcr < 0x40; ++lcr) {
            sim::ScriptedDevice device(clock);
            uart::Uart16550 uart(device, clock);
            uart.write(UART_LCR, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
            uart.write(UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
            uart.write(UART_DLM, static_cast<uint8_t>(divisor >> 8));
            uart.write(UART_LCR, static_cast<uint8_t>(lcr));
            ASSERT_EQ(device.character_ns(), uart.character_ns())
                << "divisor " << divisor << ", LCR 0x" << std::hex << lcr;
        }
    }
}

}  // namespace
