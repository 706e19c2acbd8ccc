// The script's regular expressions: the dialect against the standard
// library's ECMAScript engine as the oracle, what is refused and why, and the
// work of a match, which must grow with the text and never with the
// pattern's ways of backtracking.
#include "rule_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using device::RulePattern;

RulePattern compiled(const std::string& source)
{
    RulePattern pattern;
    std::string error;
    EXPECT_TRUE(pattern.compile(source, error)) << source << ": " << error;
    return pattern;
}

// Patterns in the dialect, each tried on every text; the standard engine
// (fine on these, none of which backtracks far) says what must come out.
TEST(RulePattern, MatchesAsEcmaScriptDoes)
{
    const std::vector<std::string> patterns = {
        "abc",         "^abc$",
        "^ID[0-9]+$",  "b",
        "^b",          "c$",
        "a.c",         "a|b|^$",
        "(ab|cd)+e",   "(?:x|y){2,3}z",
        "[^0-9]",      "[a-cx-z]+",
        "[-a]",        "[a-]",
        "[]",          "[^]",
        "\\d\\d",      "\\D",
        "\\w+\\s\\w+", "\\W",
        "\\S$",        "\\bID\\b",
        "\\Bb",        "\\x41\\u0042",
        "A\\x03B",     "\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\",
        "a{0}b",       "a{2}",
        "a{2,}",       "a{1,2}$",
        "^a*?b",       "^(a+?)$",
        "colou?r",     "()",
        "(|a)b",       "^$",
        "[\\d.]+",     "[\\]]",
        "\\t",         "\\0",
        ".",           "^(a|ab)(c|bcd)(d*)$",
    };
    const std::vector<std::string> texts = {
        "",
        "abc",
        "xabcx",
        "ID42",
        "ID",
        "IDX42",
        "ab cd",
        "aab",
        "abcde",
        "xxyz",
        "xyxyz",
        "A\x03"
        "B",
        "A\x01",
        "\tB",
        "a.*+?()[]{}|^$\\",
        "color",
        "colour",
        "ccde",
        "b",
        "3.14",
        "]",
        std::string("\0", 1),
        "\r",
        "\n",
        "abcd",
        "a",
        "aa",
        "aaa",
        "\xff\x80",
    };
    for (const std::string& source : patterns) {
        RulePattern pattern = compiled(source);
        std::regex oracle(source, std::regex::ECMAScript);
        for (const std::string& text : texts)
            EXPECT_EQ(pattern.search(text).matched, std::regex_search(text, oracle))
                << "/" << source << "/ on \"" << text << "\"";
    }
}

// Small random patterns over a two-letter alphabet, with every construct
// of the dialect, on every short text: the same answers as the standard
// engine.  Groups are repeated by counts alone, never by * or +, which
// would make the standard engine backtrack for minutes.
std::string random_pattern(std::mt19937& random, int depth)
{
    static const std::vector<std::string> atoms = {"a", "b", ".", "[ab]", "[^a]", "\\w", "^", "$", "\\b", "\\B"};
    static const std::vector<std::string> repeats = {"", "", "*", "+", "?", "{2}", "{0,2}", "{1,}", "*?"};
    static const std::vector<std::string> group_repeats = {"", "", "?", "{2}", "{0,2}"};
    std::string pattern;
    int parts = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < parts; ++k) {
        std::string atom;
        bool group = depth < 3 && random() % 4 == 0;
        if (group) {
            atom = (random() % 2 ? "(" : "(?:") + random_pattern(random, depth + 1);
            if (random() % 2)
                atom += "|" + random_pattern(random, depth + 1);
            atom += ")";
        } else {
            atom = atoms[random() % atoms.size()];
        }
        pattern += atom;
        bool assertion = atom == "^" || atom == "$" || (atom[0] == '\\' && (atom[1] == 'b' || atom[1] == 'B'));
        if (group)
            pattern += group_repeats[random() % group_repeats.size()];
        else if (!assertion)
            pattern += repeats[random() % repeats.size()];
    }
    return pattern;
}

TEST(RulePattern, AgreesWithEcmaScriptOnRandomPatterns)
{
    std::vector<std::string> texts = {""};
    for (size_t length = 1; length <= 5; ++length) {
        for (size_t bits = 0; bits < (1u << length); ++bits) {
            std::string text;
            for (size_t k = 0; k < length; ++k)
                text += (bits >> k) & 1 ? 'b' : 'a';
            texts.push_back(text);
        }
    }
    texts.push_back("a b");
    std::mt19937 random(715);
    for (int n = 0; n < 1500; ++n) {
        std::string source = random_pattern(random, 0);
        RulePattern pattern = compiled(source);
        std::regex oracle(source, std::regex::ECMAScript);
        for (const std::string& text : texts)
            ASSERT_EQ(pattern.search(text).matched, std::regex_search(text, oracle))
                << "/" << source << "/ on \"" << text << "\"";
    }
}

// What needs more than an automaton, or more than the bounds, is refused at
// once with the reason.
TEST(RulePattern, RefusesWithTheReason)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(a)\\1", "back-references"},
        {"a(?=b)", "look-around"},
        {"a(?!b)", "look-around"},
        {"(?<=a)b", "look-around"},
        {"[[:alpha:]]", "inside a class"},
        {"a(", "unclosed ("},
        {"a)", "unmatched )"},
        {"[ab", "unclosed ["},
        {"*a", "nothing to repeat"},
        {"a**", "a repeat after a repeat"},
        {"^*", "cannot be repeated"},
        {"\\b+", "cannot be repeated"},
        {"a{2,1}", "m below n"},
        {"a{1001}", "above 1000"},
        {"a{x}", "a number must follow {"},
        {"a{2", "} expected"},
        {"[z-a]", "out of order"},
        {"[a-\\d]", "between two characters"},
        {"\\q", "unknown escape"},
        {"\\x4", "2 hex digits"},
        {"\\u0100", "beyond 00FF"},
        {"\\012", "octal"},
        {"a\\", "at the end"},
        {"(a{1000}){1000}", "too large"},
        // An empty body adds no instruction, but each copy is work, and
        // nested counts multiply it: 10^12 copies in 34 bytes.
        {"((((){1000}){1000}){1000}){1000}", "too costly"},
        {"((){1000}){1000}", "too costly"},
        {"(((){100}){100}){100}", "too costly"},
        {std::string(4097, 'a'), "4097 bytes"},
        {std::string(101, '(') + "a" + std::string(101, ')'), "nested deeper than 100"},
        {std::string(2000, '(') + std::string(2000, ')'), "nested deeper than 100"},
        // 16,000 groups: refused by size before any parse, and a parse of
        // them would stop at the same depth.
        {std::string(16000, '(') + std::string(16000, ')'), "32000 bytes"},
    };
    for (const auto& [source, reason] : cases) {
        RulePattern pattern;
        std::string error;
        EXPECT_FALSE(pattern.compile(source, error)) << source.substr(0, 40);
        EXPECT_NE(error.find(reason), std::string::npos) << source.substr(0, 40) << ": " << error;
        EXPECT_LE(pattern.compile_work(), RulePattern::MAX_COMPILE_WORK + 1) << source.substr(0, 40);
    }
    // Just within the bound: 199,400 parts, one instruction.
    EXPECT_TRUE(compiled("((){1000}){199}").search("").matched);
    EXPECT_TRUE(compiled("^\\cA$").search("\x01").matched);
    RulePattern deep = compiled(std::string(100, '(') + "a" + std::string(100, ')'));
    EXPECT_TRUE(deep.search("xa").matched);
}

// The patterns that make a backtracking engine run for ever, on long texts:
// each state of the program is visited at most once per position, so the
// work is bounded by the program's size times the text's length, and twice
// the text costs about twice the work, not its square or worse.
TEST(RulePattern, WorkIsLinearInTheText)
{
    struct Case {
        std::string pattern;
        std::string unit;    // the text is this repeated
        std::string ending;  // and this once
        bool matched;
    };
    const std::vector<Case> cases = {
        {"(a+)+$", "a", "b", false},     {"^(a+)+$", "a", "b", false},           {"(a*)*b", "a", "", false},
        {"(a|a)*b", "a", "", false},     {"(a|aa)*c", "a", "", false},           {"(.*a){20}", "a", "", true},
        {"(.*a){20}$", "b", "a", false}, {"^(\\w+\\s?)*$", "word ", "!", false}, {"(x+x+)+y", "x", "", false},
    };
    for (const Case& c : cases) {
        RulePattern pattern = compiled(c.pattern);
        uint64_t previous = 0;
        for (size_t length : {1000u, 2000u, 4000u, 8000u}) {
            std::string text;
            while (text.size() < length)
                text += c.unit;
            text += c.ending;
            RulePattern::Outcome outcome = pattern.search(text);
            EXPECT_EQ(outcome.matched, c.matched) << c.pattern << " on " << text.size();
            EXPECT_LE(outcome.steps, 3 * pattern.program_size() * (text.size() + 1)) << c.pattern;
            if (previous && !c.matched) {
                EXPECT_LE(outcome.steps, previous * 21 / 10) << c.pattern << " at " << length;
            }
            previous = outcome.steps;
        }
    }
}

TEST(RulePattern, AStopEndsALongMatch)
{
    RulePattern pattern = compiled("(.*a){200}$");
    std::string text(100000, 'a');
    text += 'b';
    int asked = 0;
    RulePattern::Outcome outcome = pattern.search(text, [&asked] { return ++asked == 3; });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.matched);
    EXPECT_EQ(asked, 3);
    // Asked every 4096 steps, at the end of a position's work.
    EXPECT_LE(outcome.steps, 3 * (4096 + 3 * pattern.program_size()));
}

}  // namespace
