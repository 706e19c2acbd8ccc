// A script: rules that choose the answer to each command frame by its
// command text.  One rule a line, tried in order:
//
//   exact  "TEXT"    [times N] OPTION...
//   prefix "TEXT"    [times N] OPTION...
//   regex  "PATTERN" [times N] OPTION...
//   default          [times N] OPTION...
//
// The options are the answer's command-line options, written the same way;
// they change the command line's answer for that rule only.  A rule with
// `times N` answers its first N matches and is passed over after them.  The
// format in full: docs/device-simulator.md.
#ifndef QV715_DEVICE_DEVICE_SCRIPT_H
#define QV715_DEVICE_DEVICE_SCRIPT_H

#include <functional>
#include <string>
#include <vector>

#include "device_options.h"
#include "rule_pattern.h"

namespace device {

struct ScriptRule {
    enum class Match {
        Exact,
        Prefix,
        Regex,
        Default
    } match = Match::Default;
    std::string text;  // the command text or pattern as written, unescaped
    RulePattern pattern;
    size_t limit = 0;  // 0: no limit
    size_t used = 0;
    int line = 0;
    DeviceOptions answer;
};

class Script {
public:
    // A script is read whole, from a regular file of at most this size.
    static const size_t MAX_SCRIPT_BYTES = 1 << 20;
    static const size_t MAX_LINE_BYTES = 64 << 10;
    // The compiled patterns of all regex rules together, in steps: what one
    // frame's matching may cost is bounded by this times the text's length.
    static const size_t MAX_PATTERN_STEPS = 100000;
    // What laying out all of them may take together (see RulePattern), so
    // that a script loads within a fraction of a second however many rules
    // it has.
    static const size_t MAX_COMPILE_WORK = 1000000;

    // Reads every rule of `path`, each on top of `base`.  On any error keeps
    // no rule and returns false with "FILE:LINE: reason" in `error`.
    bool load(const std::string& path, const OptionState& base, std::string& error);

    // The rule that answers `command_text`, counted as used; nullptr when
    // none does (the command line's answer then applies), or when
    // `stopping` said so first (`stopped` is then set).
    const ScriptRule* choose(const std::string& command_text, const std::function<bool()>& stopping,
                             bool& stopped);

    // 1 for the first rule.
    size_t number_of(const ScriptRule& rule) const { return static_cast<size_t>(&rule - rules_.data()) + 1; }

private:
    std::vector<ScriptRule> rules_;
};

// Splits a script line into words: blanks separate them, "..." holds blanks
// and the escapes \" \\ \n \r \t \xHH, '...' holds everything as written,
// and an unquoted # at the start of a word starts a comment (MEAS#x is a word).  Returns false with the reason for an
// unclosed quote or a bad escape.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& error);

}  // namespace device

#endif
