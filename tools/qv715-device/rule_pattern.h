// The regular expressions of a script's `regex` rules, matched in time
// linear in the text whatever the pattern: the pattern is compiled to a
// small program for a nondeterministic automaton, and the text is read once,
// left to right, with the set of states the automaton can be in
// (each state at most once per position).  No backtracking, so no pattern
// can make a match run away, and the same code runs on every build of the
// simulator.
//
// The dialect is the everyday part of ECMAScript's: literals, `.`, classes
// `[a-z]`, `[^...]`, the escapes \d \D \w \W \s \S \b \B \n \r \t \f \v \0
// \xHH \uHHHH (up to 00FF) \cX and escaped punctuation, groups `(...)` and
// `(?:...)`, alternation `|`, the repeats * + ? {n} {n,} {n,m} (lazy forms
// too: for a yes-or-no match they are the same), and the anchors ^ and $
// (of the whole text).  Back-references, look-around and [:name:] classes
// need more than an automaton and are refused when the pattern is compiled,
// as are patterns beyond the size limits below.
#ifndef QV715_DEVICE_RULE_PATTERN_H
#define QV715_DEVICE_RULE_PATTERN_H

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace device {

class RulePattern {
public:
    // The bounds that keep a compiled pattern, and each match, small.
    static const size_t MAX_SOURCE_BYTES = 4096;
    static const size_t MAX_PROGRAM = 10000;  // instructions, repeats unrolled
    static const int MAX_NESTING = 100;       // groups inside groups
    static const int MAX_COUNT = 1000;        // n and m of {n,m}
    // The parts of the pattern laid out, each copy of a repeat counted: a
    // repeated empty group adds no instruction, yet costs a visit per
    // copy, and nested counts multiply.  This keeps a compile within a few
    // milliseconds.
    static const size_t MAX_COMPILE_WORK = 200000;

    // False with the reason when `source` is not in the dialect or too big,
    // or when laying it out takes more than `work_limit` visits.
    bool compile(const std::string& source, std::string& error, size_t work_limit = MAX_COMPILE_WORK);
    // The visits the last compile took.
    size_t compile_work() const { return compile_work_; }

    struct Outcome {
        bool matched = false;
        bool stopped = false;  // `stopping` said so before the answer was known
        uint64_t steps = 0;    // states visited: at most 3 x program x (text + 1)
    };
    // Whether the pattern matches any part of `text`.  `stopping`, when
    // given, is asked every few thousand steps.
    Outcome search(const std::string& text, const std::function<bool()>& stopping = {}) const;

    size_t program_size() const { return program_.size(); }

private:
    enum class Op : uint8_t {
        Byte,     // one byte of the class `arg`
        Split,    // go on at both `arg` and `alt`
        Jump,     // go on at `arg`
        Begin,    // at the start of the text
        End,      // at its end
        Word,     // \b
        NotWord,  // \B
        Match
    };
    struct Instruction {
        Op op;
        uint32_t arg;
        uint32_t alt;
    };

    friend class PatternCompiler;
    std::vector<Instruction> program_;
    std::vector<std::bitset<256>> classes_;
    size_t compile_work_ = 0;
};

}  // namespace device

#endif
