/*
 * Compiles a pattern into instructions for a small automaton and runs them over a text to tell
 * whether some part of it matches. RulePattern::compile hands itself to a PatternCompiler, whose
 * parsing methods share one read position, build a list of nodes and store byte sets in classes_
 * as they go; emit then walks the tree and writes program_. search keeps two StateSets, for the
 * positions before and after the current byte, and swaps them as it advances. Byte and the anchors
 * go on at the next instruction, so Match must come last. A failed compile leaves both tables
 * empty, which search reports as no match.
 */
#include "rule_pattern.h"

#include <cctype>
#include <cstdlib>

#include "hex_text.h"

namespace device {

namespace {

using ByteSet = std::bitset<256>;

// The pattern as a tree, before it is laid out as a program.
struct Node {
    enum Kind {
        Empty,
        Set,
        Begin,
        End,
        Word,
        NotWord,
        Sequence,
        Choice,
        Repeat
    } kind = Empty;
    std::vector<size_t> parts;  // Sequence, Choice: the parts; Repeat: the one repeated
    size_t set = 0;             // Set: index of its byte set
    int min = 0, max = 0;       // Repeat; max < 0: no upper bound
};

// The parameter is unsigned because std::isalnum is undefined for negative values other than EOF,
// which a plain char above 0x7F could give.
bool is_word_byte(uint8_t c) { return std::isalnum(c) != 0 || c == '_'; }

// Asks the predicate about all 256 byte values once, so that a search only looks up a bit. The
// loop counter is an int because a uint8_t could never reach 256 and the loop would not end.
ByteSet set_of(bool (*member)(uint8_t))
{
    ByteSet set;
    for (int c = 0; c < 256; ++c)
        set[static_cast<size_t>(c)] = member(static_cast<uint8_t>(c));
    return set;
}

bool is_digit_byte(uint8_t c) { return c >= '0' && c <= '9'; }
// The range from \t to \r is bytes 9 to 13: tab, line feed, vertical tab, form feed and carriage
// return.
bool is_space_byte(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_not_line_end(uint8_t c) { return c != '\n' && c != '\r'; }

}  // namespace

// Reads the pattern into a tree and lays the tree out as the program.  Each
// level of recursion is one group of the pattern, so it is as deep as the
// nesting limit allows and no deeper.
class PatternCompiler {
public:
    PatternCompiler(const std::string& source, RulePattern& out, size_t work_limit)
        : text_(source), out_(out), work_limit_(work_limit)
    {}

    size_t work() const { return work_; }

    // Parses the whole pattern first and lays it out only when that succeeded. `error` is written
    // on failure alone, so after a success the caller's string is as it was.
    bool run(std::string& error)
    {
        size_t root = 0;
        bool ok = alternation(0, root);
        // The outermost alternation returns at the end of the text or at a ) that no group opened,
        // so bytes left over here mean the pattern is malformed.
        if (ok && at_ < text_.size()) {
            ok = fail(text_[at_] == ')' ? "unmatched )" : "unexpected " + std::string(1, text_[at_]));
        }
        if (ok) {
            out_.program_.clear();
            // Match goes in after everything else, so whatever falls out of the last part of the
            // pattern lands on it. It counts against MAX_PROGRAM like the other instructions.
            ok = emit(root, 0) && add({RulePattern::Op::Match, 0, 0});
        }
        if (!ok)
            error = reason_;
        return ok;
    }

private:
    using Op = RulePattern::Op;

    // Returns false so that callers can write `return fail(...)`. The callers pass the false
    // straight up, which keeps the first reason as the one reported.
    bool fail(const std::string& reason)
    {
        reason_ = reason;
        return false;
    }

    // Nodes refer to each other by index, not by pointer, because this push_back may move the
    // whole list while the parse is still going on.
    size_t node(Node n)
    {
        nodes_.push_back(std::move(n));
        return nodes_.size() - 1;
    }

    // Each set read from the pattern gets its own entry in classes_. The copies made by a repeat
    // share that entry through its index, so classes_ grows with the source and not with the
    // repeat counts.
    size_t set_node(const ByteSet& set)
    {
        out_.classes_.push_back(set);
        Node n;
        n.kind = Node::Set;
        n.set = out_.classes_.size() - 1;
        return node(n);
    }

    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }

    // Reads parts separated by | until a ) or the end, and leaves that character for the caller to
    // judge. An empty part is allowed: `a|` is a choice between `a` and nothing.
    bool alternation(int depth, size_t& result)
    {
        Node choice;
        choice.kind = Node::Choice;
        for (;;) {
            size_t part = 0;
            if (!sequence(depth, part))
                return false;
            choice.parts.push_back(part);
            if (!more() || peek() != '|')
                break;
            ++at_;
        }
        // A lone part is passed up as it is, which saves a Choice node and a visit in emit.
        result = choice.parts.size() == 1 ? choice.parts[0] : node(choice);
        return true;
    }

    // Collects items up to a |, a ) or the end. With no items the node is a Sequence without
    // parts; it emits nothing and so matches the empty text.
    bool sequence(int depth, size_t& result)
    {
        Node seq;
        seq.kind = Node::Sequence;
        while (more() && peek() != '|' && peek() != ')') {
            size_t item = 0;
            bool repeatable = true;
            // repeats() may replace `item` with a Repeat node wrapped around it, so the item is
            // stored only after both calls.
            if (!atom(depth, item, repeatable) || !repeats(item, repeatable))
                return false;
            seq.parts.push_back(item);
        }
        result = node(seq);
        return true;
    }

    // Needs at least one unread byte, which sequence() has checked, along with its not being | or
    // ). A ] or } met here is an ordinary literal.
    bool atom(int depth, size_t& result, bool& repeatable)
    {
        char c = text_[at_++];
        switch (c) {
        case '(':
            return group(depth, result);
        case '[':
            return byte_class(result);
        case '.':
            result = set_node(set_of(is_not_line_end));
            return true;
        case '^':
        case '$': {
            Node n;
            n.kind = c == '^' ? Node::Begin : Node::End;
            result = node(n);
            // An anchor reads no byte; this makes repeats() refuse a repeat that follows it.
            repeatable = false;
            return true;
        }
        case '\\':
            return escape_atom(result, repeatable);
        case '*':
        case '+':
        case '?':
            return fail(std::string("nothing to repeat before ") + c);
        case '{':
            return fail("nothing to repeat before {");
        default: {
            ByteSet one;
            one[static_cast<uint8_t>(c)] = true;
            result = set_node(one);
            return true;
        }
        }
    }

    // Entered with the ( already read. Both group forms come out the same, since a yes-or-no match
    // keeps no captures.
    bool group(int depth, size_t& result)
    {
        // The pattern itself is depth 0, so 100 nested groups are accepted and the 101st is
        // refused before the parser recurses into it.
        if (depth + 1 > RulePattern::MAX_NESTING)
            return fail("groups nested deeper than " + std::to_string(RulePattern::MAX_NESTING));
        if (more() && peek() == '?') {
            // compare() cuts the range at the end of the text, so a pattern ending in `(?`
            // compares unequal and is refused without reading past the end.
            if (text_.compare(at_, 2, "?:") != 0)
                return fail("look-around and other (? groups are not supported");
            at_ += 2;
        }
        if (!alternation(depth + 1, result))
            return false;
        if (!more())
            return fail("unclosed (");
        // alternation() stopped with text left, so the character skipped here is the closing ).
        ++at_;
        return true;
    }

    // One escape inside or outside a class, as a byte or a set of bytes;
    // \b and \B are left to the caller.
    bool escape_bytes(ByteSet& set, bool in_class)
    {
        if (!more())
            return fail("\\ at the end");
        char c = text_[at_++];
        // Returns true so that a case can set its one byte and report success in a single
        // statement.
        auto one = [&set](int byte) {
            set.reset();
            set[static_cast<size_t>(byte)] = true;
            return true;
        };
        switch (c) {
        case 'd':
            set = set_of(is_digit_byte);
            return true;
        case 'D':
            set = ~set_of(is_digit_byte);
            return true;
        case 'w':
            set = set_of(is_word_byte);
            return true;
        case 'W':
            set = ~set_of(is_word_byte);
            return true;
        case 's':
            set = set_of(is_space_byte);
            return true;
        case 'S':
            set = ~set_of(is_space_byte);
            return true;
        case 'n':
            return one('\n');
        case 'r':
            return one('\r');
        case 't':
            return one('\t');
        case 'f':
            return one('\f');
        case 'v':
            return one('\v');
        case 'b':
            // Inside a class \b is the backspace byte. Outside, escape_atom() takes it as a word
            // boundary before this method is called.
            return in_class ? one('\b') : fail("internal: \\b");
        case 'c':
            if (!more() || !std::isalpha(static_cast<unsigned char>(peek())))
                return fail("\\c needs a letter");
            // Keeps the low five bits, which makes upper and lower case equal: J is 74 and j is
            // 106, and both leave 10, the line feed.
            return one(text_[at_++] % 32);
        case 'x':
        case 'u': {
            size_t digits = c == 'x' ? 2 : 4;
            int value = 0;
            // Exactly two or four digits are required, and running out of text counts as a bad
            // digit. For \x41 the value goes 4, then 4 * 16 + 1 = 65, the letter A.
            for (size_t k = 0; k < digits; ++k) {
                int h = more() ? hex_digit_value(peek()) : -1;
                if (h < 0)
                    return fail(std::string("\\") + c + " needs " + std::to_string(digits) + " hex digits");
                value = value * 16 + h;
                ++at_;
            }
            if (value > 0xFF)
                return fail("\\u beyond 00FF: the text is bytes");
            return one(value);
        }
        // \0 is the zero byte only when no digit follows, so \012 is refused and not read as a
        // zero byte followed by 12.
        case '0':
            if (more() && std::isdigit(static_cast<unsigned char>(peek())))
                return fail("octal escapes are not supported");
            return one(0);
        default:
            if (c >= '1' && c <= '9')
                return fail("back-references are not supported");
            // Unknown letters are refused so that a mistyped escape does not quietly match the
            // letter itself. Punctuation that gets past this test stands for itself.
            if (std::isalnum(static_cast<unsigned char>(c)))
                return fail(std::string("unknown escape \\") + c);
            return one(static_cast<uint8_t>(c));
        }
    }

    bool escape_atom(size_t& result, bool& repeatable)
    {
        // Boundaries are taken before escape_bytes() because they test a position and have no byte
        // set; like ^ and $ they cannot be repeated.
        if (more() && (peek() == 'b' || peek() == 'B')) {
            Node n;
            n.kind = text_[at_++] == 'b' ? Node::Word : Node::NotWord;
            result = node(n);
            repeatable = false;
            return true;
        }
        ByteSet set;
        if (!escape_bytes(set, false))
            return false;
        result = set_node(set);
        return true;
    }

    // One member of a class: a byte (`single`), or a set such as \d.
    bool class_member(ByteSet& set, bool& single, int& byte)
    {
        char c = text_[at_++];
        if (c == '[' && more() && (peek() == ':' || peek() == '.' || peek() == '='))
            return fail(std::string("[") + peek() + " inside a class is not supported");
        // A plain byte comes back in `byte` alone and `set` stays empty, so the caller has to add
        // it. An escape fills `set`, and `byte` too when the set holds just one.
        if (c != '\\') {
            single = true;
            byte = static_cast<uint8_t>(c);
            return true;
        }
        if (!escape_bytes(set, true))
            return false;
        // Counting the members lets escapes such as \x41 or \n serve as the end of a range, while
        // \d, with ten members, cannot.
        single = set.count() == 1;
        if (single) {
            for (int b = 0; b < 256; ++b)
                if (set[static_cast<size_t>(b)])
                    byte = b;
        }
        return true;
    }

    bool byte_class(size_t& result)
    {
        // Only a ^ straight after the [ negates. A ] in the first place closes the class, so `[]`
        // is an empty set that no byte matches and `[^]` matches every byte.
        bool negated = more() && peek() == '^';
        if (negated)
            ++at_;
        ByteSet set;
        while (more() && peek() != ']') {
            ByteSet member;
            bool single = false;
            int low = 0;
            if (!class_member(member, single, low))
                return false;
            // A - makes a range only between a single byte and something other than ]. In `[a-]`
            // it is a literal, and `[\d-z]` holds the digits, - and z. The length test also
            // guarantees that the second class_member() call has a byte to read.
            bool range = single && at_ + 1 < text_.size() && peek() == '-' && text_[at_ + 1] != ']';
            if (!range) {
                if (single)
                    member[static_cast<size_t>(low)] = true;
                set |= member;
                continue;
            }
            ++at_;
            ByteSet upper;
            int high = 0;
            if (!class_member(upper, single, high))
                return false;
            // `single` now describes the upper end, so `[a-\d]` is refused here.
            if (!single)
                return fail("a class range must run between two characters");
            if (high < low)
                return fail("class range out of order");
            // `b` is an int so that a range ending at 255 can finish; a byte counter would wrap to
            // 0 and go round again.
            for (int b = low; b <= high; ++b)
                set[static_cast<size_t>(b)] = true;
        }
        if (!more())
            return fail("unclosed [");
        ++at_;
        result = set_node(negated ? ~set : set);
        return true;
    }

    // A count of {n,m}: digits, at most MAX_COUNT.
    bool count(int& value)
    {
        size_t start = at_;
        value = 0;
        while (more() && std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (peek() - '0');
            // Tested after every digit, so the value never passes 1000 * 10 + 9 = 10009 before it
            // is refused, and a long run of digits cannot overflow the int.
            if (value > RulePattern::MAX_COUNT)
                return fail("a repeat count above " + std::to_string(RulePattern::MAX_COUNT));
            ++at_;
        }
        return at_ > start || fail("bad repeat: a number must follow {");
    }

    // Wraps `item` in a Repeat node when a repeat follows it and leaves it alone otherwise. The
    // check after the lazy mark refuses a second repeat, so the loop wraps an item at most once:
    // `a+?` passes, `a**` does not.
    bool repeats(size_t& item, bool repeatable)
    {
        while (more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')) {
            if (!repeatable)
                return fail("an anchor or \\b cannot be repeated");
            Node n;
            n.kind = Node::Repeat;
            n.parts.push_back(item);
            char c = text_[at_++];
            if (c == '*') {
                n.min = 0, n.max = -1;
            } else if (c == '+') {
                n.min = 1, n.max = -1;
            } else if (c == '?') {
                n.min = 0, n.max = 1;
            } else {
                if (!count(n.min))
                    return false;
                // Covers all three forms in turn. {3} leaves min and max at 3, {3,} sets max to -1
                // for no bound, and {3,5} then has count() put 5 over that -1.
                n.max = n.min;
                if (more() && peek() == ',') {
                    ++at_;
                    n.max = -1;
                    if (more() && peek() != '}' && !count(n.max))
                        return false;
                }
                if (!more() || peek() != '}')
                    return fail("bad repeat: } expected");
                ++at_;
                // The bound is compared only when there is one, since the -1 of {n,} would
                // otherwise look smaller than n.
                if (n.max >= 0 && n.max < n.min)
                    return fail("bad repeat: {n,m} with m below n");
            }
            if (more() && peek() == '?')
                ++at_;  // lazy: the same yes or no
            if (more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{'))
                return fail("nothing to repeat: a repeat after a repeat");
            item = node(n);
        }
        return true;
    }

    // --- Laying out the program -------------------------------------------

    bool add(RulePattern::Instruction instruction)
    {
        if (out_.program_.size() >= RulePattern::MAX_PROGRAM)
            return fail("pattern too large once its repeats are unrolled (over " +
                        std::to_string(RulePattern::MAX_PROGRAM) + " steps)");
        out_.program_.push_back(instruction);
        return true;
    }

    // The index the next instruction will get. Used as a jump target, it means whatever is added
    // after this point.
    uint32_t here() const { return static_cast<uint32_t>(out_.program_.size()); }

    // `depth` follows the groups, as the parse did, so it is bounded too.
    bool emit(size_t index, int depth)
    {
        // Counts visits, not instructions. `(?:){1000}` adds no instruction besides Match, yet
        // takes 1002 visits: the outer sequence, the repeat and 1000 empty groups. The visit that
        // goes over the limit is counted too.
        if (++work_ > work_limit_)
            return fail("pattern too costly to compile: its repeats, written out, come to over " +
                        std::to_string(work_limit_) + " parts (an empty group counts as one)");
        // Nothing is added to `nodes_` from here on.
        const Node& n = nodes_[index];
        auto& program = out_.program_;
        switch (n.kind) {
        case Node::Empty:
            return true;
        case Node::Set:
            return add({Op::Byte, static_cast<uint32_t>(n.set), 0});
        case Node::Begin:
            return add({Op::Begin, 0, 0});
        case Node::End:
            return add({Op::End, 0, 0});
        case Node::Word:
            return add({Op::Word, 0, 0});
        case Node::NotWord:
            return add({Op::NotWord, 0, 0});
        case Node::Sequence:
            for (size_t part : n.parts)
                if (!emit(part, depth + 1))
                    return false;
            return true;
        // Each part but the last gets a Split before it and a Jump after it. For `a|b`: 0 Split to
        // 1 or 3, 1 byte a, 2 Jump to 4, 3 byte b, and 4 is whatever follows.
        case Node::Choice: {
            std::vector<uint32_t> jumps;
            for (size_t k = 0; k < n.parts.size(); ++k) {
                uint32_t split = here();
                bool last = k + 1 == n.parts.size();
                if (!last && !add({Op::Split, split + 1, 0}))
                    return false;
                if (!emit(n.parts[k], depth + 1))
                    return false;
                if (!last) {
                    jumps.push_back(here());
                    if (!add({Op::Jump, 0, 0}))
                        return false;
                    // The next part starts here, an address not known when the Split was added. It
                    // is patched by index because the program may have moved as it grew.
                    program[split].alt = here();
                }
            }
            // The end of the whole choice is known only now, so every Jump gets its target here.
            for (uint32_t jump : jumps)
                program[jump].arg = here();
            return true;
        }
        case Node::Repeat:
            return emit_repeat(n, depth);
        }
        return true;
    }

    // Writes the body out once per copy. `a{2,4}` becomes 0 byte a, 1 byte a, 2 Split to 3 or 6, 3
    // byte a, 4 Split to 5 or 6, 5 byte a, with 6 the next instruction. {0} writes nothing at all.
    bool emit_repeat(const Node& n, int depth)
    {
        auto& program = out_.program_;
        size_t body = n.parts[0];
        // The required copies; the last one loops when there is no bound.
        for (int k = 0; k < n.min; ++k) {
            uint32_t start = here();
            if (!emit(body, depth + 1))
                return false;
            // With no upper bound the last required copy is followed by a Split back to its own
            // start. `a{2,}` is 0 byte a, 1 byte a, 2 Split to 1 or 3. The arguments are worked
            // out before the Split is added, so here() + 1 is the instruction after it.
            if (n.max < 0 && k + 1 == n.min)
                return add({Op::Split, start, here() + 1});
        }
        // Reached only with min 0, since a higher min has returned from the loop above. For `a*`:
        // 0 Split to 1 or 3, 1 byte a, 2 Jump to 0.
        if (n.max < 0) {
            // Star: try the body, or go on.
            uint32_t split = here();
            if (!add({Op::Split, split + 1, 0}) || !emit(body, depth + 1) || !add({Op::Jump, split, 0}))
                return false;
            program[split].alt = here();
            return true;
        }
        std::vector<uint32_t> splits;
        for (int k = n.min; k < n.max; ++k) {
            splits.push_back(here());
            if (!add({Op::Split, here() + 1, 0}) || !emit(body, depth + 1))
                return false;
        }
        // Leaving before any optional copy skips the remaining ones as well, so all the Splits
        // share one exit.
        for (uint32_t split : splits)
            program[split].alt = here();
        return true;
    }

    // A reference, not a copy: the source string must stay alive and unchanged while the compiler
    // is in use.
    const std::string& text_;
    RulePattern& out_;
    const size_t work_limit_;
    size_t work_ = 0;
    // Index of the next unread byte, shared by all the parsing methods. It only moves forward, so
    // nothing is parsed twice.
    size_t at_ = 0;
    std::vector<Node> nodes_;
    std::string reason_;
};

bool RulePattern::compile(const std::string& source, std::string& error, size_t work_limit)
{
    // set_node() only appends, so the sets of an earlier compile must go first or they would pile
    // up.
    program_.clear();
    classes_.clear();
    compile_work_ = 0;
    if (source.size() > MAX_SOURCE_BYTES) {
        error = "a regular expression of " + std::to_string(source.size()) + " bytes (at most " +
            std::to_string(MAX_SOURCE_BYTES) + ")";
        return false;
    }
    PatternCompiler compiler(source, *this, work_limit);
    const bool ok = compiler.run(error);
    // Recorded for failures as well, so a caller can see how far a refused pattern got.
    compile_work_ = compiler.work();
    if (ok)
        return true;
    // A failure during layout leaves part of a program without a Match; clearing it makes search()
    // return at once.
    program_.clear();
    classes_.clear();
    return false;
}

namespace {

// The states of the automaton at one position: each at most once, in the
// order reached (a sparse set, so clearing it costs nothing).
class StateSet {
public:
    explicit StateSet(size_t size) : index_(size), members_(size) {}
    // clear() leaves old entries in index_, so an index is believed only if it is below the count
    // and the member at that place is this very state.
    bool has(uint32_t state) const { return index_[state] < count_ && members_[index_[state]] == state; }
    // The caller must have checked has() first. A duplicate would break the rule of one entry per
    // state, on which the size of members_ rests.
    void insert(uint32_t state)
    {
        index_[state] = count_;
        members_[count_++] = state;
    }
    void clear() { count_ = 0; }
    size_t size() const { return count_; }
    uint32_t operator[](size_t k) const { return members_[k]; }

private:
    std::vector<uint32_t> index_;
    std::vector<uint32_t> members_;
    uint32_t count_ = 0;
};

const uint64_t STOP_CHECK_STEPS = 4096;

}  // namespace

RulePattern::Outcome RulePattern::search(const std::string& text, const std::function<bool()>& stopping) const
{
    Outcome outcome;
    // Even the empty pattern compiles to a Match, so an empty program means that there is no
    // compiled pattern.
    if (program_.empty())
        return outcome;
    const size_t size = program_.size();
    StateSet now(size), next(size);
    std::vector<uint32_t> pending;  // the closure's own stack, never the machine's
    pending.reserve(size);
    const size_t length = text.size();
    uint64_t next_check = STOP_CHECK_STEPS;

    // Adds `state` and every state it reaches without reading a byte, at
    // position `pos`; true when a Match is among them.
    auto close = [&](StateSet& set, uint32_t state, size_t pos) {
        pending.push_back(state);
        bool matched = false;
        while (!pending.empty()) {
            uint32_t s = pending.back();
            pending.pop_back();
            if (set.has(s))
                continue;
            set.insert(s);
            ++outcome.steps;
            const Instruction& in = program_[s];
            // Positions outside the text count as non-word, so in `ab` there is a boundary at 0
            // and at 2 but not at 1.
            bool before = pos > 0 && is_word_byte(static_cast<uint8_t>(text[pos - 1]));
            bool after = pos < length && is_word_byte(static_cast<uint8_t>(text[pos]));
            switch (in.op) {
            case Op::Split:
                pending.push_back(in.alt);
                pending.push_back(in.arg);
                break;
            case Op::Jump:
                pending.push_back(in.arg);
                break;
            case Op::Begin:
                if (pos == 0)
                    pending.push_back(s + 1);
                break;
            case Op::End:
                if (pos == length)
                    pending.push_back(s + 1);
                break;
            case Op::Word:
                if (before != after)
                    pending.push_back(s + 1);
                break;
            case Op::NotWord:
                if (before == after)
                    pending.push_back(s + 1);
                break;
            case Op::Match:
                matched = true;
                break;
            // A Byte state just stays in the set; the main loop tests it against the byte at this
            // position.
            case Op::Byte:
                break;
            }
        }
        return matched;
    };

    // For `ab` on `xab` the program is 0 byte a, 1 byte b, 2 Match. At position 0 the x moves
    // nothing, at 1 the a leads to state 1, and at 2 the set holds 1 and 0, so the b reaches
    // Match.
    for (size_t pos = 0;; ++pos) {
        // A match may start anywhere: the start state joins at every position.
        if (close(now, 0, pos)) {
            outcome.matched = true;
            return outcome;
        }
        // Tested after the closure, so that $, a trailing \b and an empty match still get their
        // turn at the end of the text.
        if (pos == length)
            return outcome;
        const uint8_t byte = static_cast<uint8_t>(text[pos]);
        next.clear();
        for (size_t k = 0; k < now.size(); ++k) {
            const Instruction& in = program_[now[k]];
            // The state after the byte is entered at pos + 1, because the anchors behind it look
            // at the text from there. The first match ends the search, since only yes or no is
            // asked.
            if (in.op == Op::Byte && classes_[in.arg][byte] && close(next, now[k] + 1, pos + 1)) {
                outcome.matched = true;
                return outcome;
            }
        }
        std::swap(now, next);
        // Asked between bytes only, so at most once per byte. The next limit is counted from the
        // steps made so far, because one position can add many at once.
        if (stopping && outcome.steps >= next_check) {
            next_check = outcome.steps + STOP_CHECK_STEPS;
            if (stopping()) {
                outcome.stopped = true;
                return outcome;
            }
        }
    }
}

}  // namespace device
