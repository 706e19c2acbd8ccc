// How long one character takes on an asynchronous serial line, from the
// framing in a line control register value: a start bit, 5 to 8 data bits,
// a parity bit if enabled, and 1 or 2 stop bits, where "2" means 1.5 with
// 5-bit characters.  The UART model paces its transmitter and loop-back by
// it, and the simulated device at the far end its own characters, so the
// two ends of a simulated wire agree on every setting.
#ifndef QV715_HW_SERIAL_TIMING_H
#define QV715_HW_SERIAL_TIMING_H

#include <stdint.h>

#include "hw/uart_regs.h"

namespace serial_timing {

// Counted in half bits, for the 1.5 stop bits of a 5-bit character.
constexpr unsigned character_half_bits(uint8_t lcr)
{
    const unsigned data_bits = 5u + (lcr & UART_LCR_WLEN_MASK);
    const unsigned parity_bits = (lcr & UART_LCR_PARITY) ? 1u : 0u;
    unsigned stop_half_bits = 2;
    if (lcr & UART_LCR_STOP)
        stop_half_bits = data_bits == 5 ? 3 : 4;
    return 2 * (1 + data_bits + parity_bits) + stop_half_bits;
}

// The time of one character, to the nearest nanosecond, at a bit rate of
// clock_hz / divisor: a UART gives its bit clock and divisor latch
// (UART_BASE_BAUD, divisor), a device with a plain rate (baud, 1).
constexpr uint64_t character_ns(uint8_t lcr, uint32_t clock_hz, uint32_t divisor)
{
    const uint64_t ns_per_s = 1000000000u;
    const uint64_t half_bit_clock = 2ull * clock_hz;
    return (static_cast<uint64_t>(character_half_bits(lcr)) * divisor * ns_per_s + half_bit_clock / 2) /
        half_bit_clock;
}

}  // namespace serial_timing

#endif
