// The names that table-driven GoogleTest cases go by in test lists and in
// CTest: each case's own words (its `what` or `name`, or what its PrintTo
// says of it) made into a test name, never a dump of its bytes.
//
//   INSTANTIATE_TEST_SUITE_P(Frames, CommandFrame, ::testing::Values(...), case_names::by_words);
#ifndef QV715_TESTS_CASE_NAME_H
#define QV715_TESTS_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <type_traits>
#include <utility>

namespace case_names {

// `text` as a test name: its letters and digits, each run of anything else
// one underscore (none at either end).
inline std::string identifier(const std::string& text)
{
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "unnamed" : name;
}

template <class T, class = void>
struct has_what : std::false_type {};
template <class T>
struct has_what<T, std::void_t<decltype(std::declval<T>().what)>> : std::true_type {};
template <class T, class = void>
struct has_name : std::false_type {};
template <class T>
struct has_name<T, std::void_t<decltype(std::declval<T>().name)>> : std::true_type {};

struct ByWords {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        if constexpr (has_what<Case>::value)
            return identifier(info.param.what);
        else if constexpr (has_name<Case>::value)
            return identifier(info.param.name);
        else
            return identifier(::testing::PrintToString(info.param));
    }
};

inline constexpr ByWords by_words{};

}  // namespace case_names

#endif
