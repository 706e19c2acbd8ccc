/*
 * Turns a script's text into an ordered list of rules, then picks one rule per command text.
 * Loading cuts the contents at newlines, splits each line into words and builds a rule from them,
 * with its answer and reply frame complete, so choosing has only matching and counting left to do.
 * Two running totals, compile work and pattern steps, pass from rule to rule and bound the script
 * as a whole. Choosing changes the use counts kept in the rules, so the same command text can get
 * a different rule later.
 */
#include "device_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "os.h"

namespace device {

namespace {

// The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F is where
// char is signed.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// One backslash escape inside double quotes, from `line[k]` (the character
// after the backslash); advances `k` past it.
bool take_escape(const std::string& line, size_t& k, std::string& word, std::string& error)
{
    static const std::map<char, char> simple{{'"', '"'}, {'\\', '\\'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    // The backslash was the last character of the line, so no closing quote can follow.
    if (k >= line.size()) {
        error = "unclosed quote";
        return false;
    }
    auto found = simple.find(line[k]);
    if (found != simple.end()) {
        word += found->second;
        ++k;
        return true;
    }
    // Exactly two digits are taken: \x41B gives the character A and then a plain B, while \x4
    // before the closing quote is a bad escape.
    if (line[k] == 'x' && k + 2 < line.size() && hex_digit(line[k + 1]) && hex_digit(line[k + 2])) {
        word += static_cast<char>(std::strtoul(line.substr(k + 1, 2).c_str(), nullptr, 16));
        k += 3;
        return true;
    }
    error = std::string("bad escape \\") + line[k];
    return false;
}

bool parse_limit(const std::string& text, size_t& out)
{
    // Nine digits at most keep the value at or below 999999999, which fits a 32-bit unsigned long.
    // The digit test refuses the signs and leading blanks that strtoul would accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    out = std::strtoul(text.c_str(), nullptr, 10);
    // Zero is refused because a limit of 0 stands for no limit.
    return out > 0;
}

// Reads one rule from its words; `base` gives what the words do not change.
// `compile_work` is what the script's patterns have taken so far.
bool parse_rule(const std::vector<std::string>& words, const OptionState& base, ScriptRule& rule,
                size_t& compile_work, std::string& error)
{
    static const std::map<std::string, ScriptRule::Match> kinds{{"exact", ScriptRule::Match::Exact},
                                                                {"prefix", ScriptRule::Match::Prefix},
                                                                {"regex", ScriptRule::Match::Regex},
                                                                {"default", ScriptRule::Match::Default}};
    // Needs at least one word; load skips lines that have none before calling.
    auto kind = kinds.find(words[0]);
    if (kind == kinds.end()) {
        error = "a rule starts with exact, prefix, regex or default, not " + words[0];
        return false;
    }
    rule.match = kind->second;
    size_t next = 1;
    if (rule.match != ScriptRule::Match::Default) {
        if (words.size() < 2) {
            error = words[0] + " needs the text to match";
            return false;
        }
        rule.text = words[1];
        next = 2;
    }
    if (rule.match == ScriptRule::Match::Regex) {
        std::string reason;
        // Compared before subtracting, because the sizes are unsigned and a total past the maximum
        // would wrap to a huge remainder.
        const size_t left =
            compile_work < Script::MAX_COMPILE_WORK ? Script::MAX_COMPILE_WORK - compile_work : 0;
        const bool compiled =
            rule.pattern.compile(rule.text, reason, std::min(left, RulePattern::MAX_COMPILE_WORK));
        compile_work += rule.pattern.compile_work();
        // Blames the script's total rather than this pattern when the remainder was tighter than a
        // single pattern's own cap and the pattern ran past it.
        if (!compiled && left < RulePattern::MAX_COMPILE_WORK && rule.pattern.compile_work() > left) {
            error = "the script's regular expressions come to over " +
                std::to_string(Script::MAX_COMPILE_WORK) + " parts together, their repeats written out";
            return false;
        }
        if (!compiled) {
            // A pattern refused for its size is not repeated in the message.
            bool shown = rule.text.size() <= 80;
            error =
                "bad regular expression" + (shown ? " \"" + rule.text + "\"" : std::string()) + ": " + reason;
            return false;
        }
    }
    // The word counts as a keyword only right after the text to match: in `exact times times 3`
    // the first one is the text and the second sets the limit.
    if (next < words.size() && words[next] == "times") {
        if (next + 1 >= words.size() || !parse_limit(words[next + 1], rule.limit)) {
            error = "times needs a whole number from 1";
            return false;
        }
        next += 2;
    }
    std::vector<std::string> options(words.begin() + static_cast<long>(next), words.end());

    // A rule that says anything of the reply describes the whole reply, so
    // that its --reply-data is not hidden by a --reply-hex on the command line.
    OptionState state = base;
    // This pass runs before any word is applied, so clearing the reply cannot lose what the rule
    // itself sets. The lookup takes the part before '=', or the whole word when there is none.
    for (const std::string& word : options) {
        const OptionSpec* entry = find_option(word.substr(0, word.find('=')));
        if (entry && entry->reply_part)
            state.reply = ReplyParts{};
    }
    if (!apply_words(options, OptionUse::Answer, state, error))
        return false;
    // A rule that merely inherits early from the command line passes; one that introduces it is
    // refused.
    if (state.options.cts_mode == CtsMode::Early && base.options.cts_mode != CtsMode::Early) {
        error = "--cts early raises the lines at connect, for every answer: give it on the command line";
        return false;
    }
    // Built after the last word is applied, since the frame depends on the reply parts together
    // and not on their order.
    state.options.reply_frame = build_reply(state.reply);
    rule.answer = state.options;
    return true;
}

}  // namespace

bool split_words(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    size_t k = 0;
    for (;;) {
        // Carriage return counts as a blank, so a line ending in CR LF leaves no stray character
        // in its last word.
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r'))
            ++k;
        // Tested only where a word would start, which is why a # inside a word stays part of it.
        if (k >= line.size() || line[k] == '#')
            return true;
        std::string word;
        // Quotes do not end a word, they only protect what is inside: ab"c d"e is the single word
        // abc de, and "" alone gives an empty word.
        while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r') {
            char c = line[k++];
            if (c == '\'') {
                size_t close = line.find('\'', k);
                if (close == std::string::npos) {
                    error = "unclosed quote";
                    return false;
                }
                word += line.substr(k, close - k);
                k = close + 1;
            } else if (c == '"') {
                // An escaped quote is consumed by take_escape, so the loop ends at a bare quote or
                // at the end of the line.
                while (k < line.size() && line[k] != '"') {
                    if (line[k] == '\\') {
                        ++k;
                        if (!take_escape(line, k, word, error))
                            return false;
                    } else {
                        word += line[k++];
                    }
                }
                if (k >= line.size()) {
                    error = "unclosed quote";
                    return false;
                }
                ++k;
            } else {
                word += c;
            }
        }
        words.push_back(word);
    }
}

bool Script::load(const std::string& path, const OptionState& base, std::string& error)
{
    std::string contents, reason;
    if (!os::read_regular_file(path, MAX_SCRIPT_BYTES, contents, reason)) {
        error = path + ": cannot read: " + reason;
        return false;
    }
    std::vector<ScriptRule> rules;
    size_t pattern_steps = 0;
    size_t compile_work = 0;
    int number = 0;
    // A last line without a newline is still read: in "a\nb" the second pass sets end to 3 and
    // start to 4, past the size, which ends the loop.
    for (size_t start = 0; start < contents.size();) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.size() > MAX_LINE_BYTES) {
            error = path + ":" + std::to_string(number) + ": a line of " + std::to_string(line.size()) +
                " bytes (at most " + std::to_string(MAX_LINE_BYTES) + ")";
            return false;
        }
        std::vector<std::string> words;
        ScriptRule rule;
        rule.line = number;
        bool ok = split_words(line, words, reason);
        // Blank and comment lines are skipped ahead of the default-rule check, so they may follow
        // the default rule, yet they still count in the line numbers.
        if (ok && words.empty())
            continue;
        if (ok && !rules.empty() && rules.back().match == ScriptRule::Match::Default) {
            reason = "no rule may follow the default rule (line " + std::to_string(rules.back().line) + ")";
            ok = false;
        }
        // The short circuit keeps parse_rule from seeing the words of a failed split and from
        // overwriting the reason already found.
        ok = ok && parse_rule(words, base, rule, compile_work, reason);
        pattern_steps += rule.pattern.program_size();
        if (ok && pattern_steps > MAX_PATTERN_STEPS) {
            reason = "the script's regular expressions come to over " + std::to_string(MAX_PATTERN_STEPS) +
                " steps together";
            ok = false;
        }
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
        rules.push_back(std::move(rule));
    }
    if (rules.empty()) {
        error = path + ": no rule in the script";
        return false;
    }
    // Replaced once the whole script has passed; a failed load leaves rules_ as it was. Pointers
    // from choose do not outlive this assignment.
    rules_ = std::move(rules);
    return true;
}

const ScriptRule* Script::choose(const std::string& command_text, const std::function<bool()>& stopping,
                                 bool& stopped)
{
    stopped = false;
    for (ScriptRule& rule : rules_) {
        // Asked before each rule, and again by way of the pattern search, so a stop need not wait
        // for a long script to be tried. An empty function means no stopping.
        if (stopping && stopping()) {
            stopped = true;
            return nullptr;
        }
        if (rule.limit && rule.used >= rule.limit)
            continue;
        bool matches = false;
        switch (rule.match) {
        case ScriptRule::Match::Exact:
            matches = command_text == rule.text;
            break;
        case ScriptRule::Match::Prefix:
            // A command text shorter than the prefix compares unequal: ME does not match the
            // prefix MEAS. An empty prefix matches any text.
            matches = command_text.compare(0, rule.text.size(), rule.text) == 0;
            break;
        case ScriptRule::Match::Regex: {
            RulePattern::Outcome outcome = rule.pattern.search(command_text, stopping);
            // A search cut short says nothing about a match, so no later rule is tried and no use
            // is counted.
            if (outcome.stopped) {
                stopped = true;
                return nullptr;
            }
            matches = outcome.matched;
            break;
        }
        case ScriptRule::Match::Default:
            matches = true;
            break;
        }
        if (matches) {
            // With a limit of 2, the first two matches raise this to 2 and the third falls through
            // to the rules below.
            ++rule.used;
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace device
