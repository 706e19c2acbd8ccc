/*
 * Converts between bytes and hex text, reading either case and writing upper case.
 */
#include "hex_text.h"

namespace device {

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_hex(const std::string& text, Bytes& out)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        // A space is skipped only when no digit is pending: "4F 4B" gives two bytes, "4 F" fails.
        if (c == ' ' && high < 0)
            continue;
        int value = hex_digit_value(c);
        if (value < 0)
            return false;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // A digit still pending means an odd count. Empty text succeeds with no bytes; after a failure
    // `out` may hold the pairs already read.
    return high < 0;
}

std::string hex_byte(uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

std::string hex_list(const Bytes& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text.push_back(' ');
        text += hex_byte(bytes[i]);
    }
    return text;
}

}  // namespace device
