// Hex strings as the command line and the trace write them.
#ifndef QV715_DEVICE_HEX_TEXT_H
#define QV715_DEVICE_HEX_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace device {

using Bytes = std::vector<uint8_t>;

// The value of one hex digit, either case; -1 for any other character.
int hex_digit_value(char c);

// Parses pairs of hex digits; spaces between pairs are allowed.  Returns
// false for an odd digit count or any other character.
bool parse_hex(const std::string& text, Bytes& out);

// "4F", upper case.
std::string hex_byte(uint8_t byte);

// "02 61 62", space separated.
std::string hex_list(const Bytes& bytes);

}  // namespace device

#endif
