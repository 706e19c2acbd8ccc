// Code page 437 to UTF-8, checked against the code page written out as
// characters: every byte of the upper half, the ASCII half unchanged, and the
// box the about screen draws.
#include <gtest/gtest.h>

#include <string>

#include "platform/hosted/cp437.h"

namespace {

std::string utf8_of(uint8_t byte)
{
    uint8_t out[hosted::CP437_UTF8_MAX];
    const int n = hosted::cp437_to_utf8(byte, out);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// The characters of 0x80 to 0xFF in order; the last one is the no-break space.
const char* const UPPER_HALF[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",       // 80
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",       // 88
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",       // 90
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",       // 98
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",       // A0
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",       // A8
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",       // B0
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",       // B8
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",       // C0
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",       // C8
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",       // D0
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",       // D8
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",       // E0
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",       // E8
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",       // F0
    "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // F8
};

TEST(Cp437, UpperHalfGivesEachCharacterOfTheCodePage)
{
    for (int k = 0; k < 128; ++k) {
        const uint8_t byte = static_cast<uint8_t>(0x80 + k);
        EXPECT_EQ(utf8_of(byte), UPPER_HALF[k]) << "byte " << std::hex << int(byte);
    }
}

TEST(Cp437, LowerHalfIsAscii)
{
    for (int byte = 0; byte < 0x80; ++byte)
        EXPECT_EQ(utf8_of(static_cast<uint8_t>(byte)), std::string(1, static_cast<char>(byte)))
            << "byte " << std::hex << byte;
}

// The box of the about screen, by the code points a terminal must show.
TEST(Cp437, AboutBoxCharacters)
{
    const struct {
        uint8_t byte;
        const char* utf8;
        const char* what;
    } box[] = {
        {0xDA, "\u250C", "top left"},          {0xBF, "\u2510", "top right"},
        {0xC0, "\u2514", "bottom left"},       {0xD9, "\u2518", "bottom right"},
        {0xC4, "\u2500", "single horizontal"}, {0xCD, "\u2550", "double horizontal"},
        {0xB3, "\u2502", "vertical"},
    };
    for (const auto& c : box)
        EXPECT_EQ(utf8_of(c.byte), c.utf8) << c.what;
}

}  // namespace
