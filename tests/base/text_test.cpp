// Text helpers with edges that callers rely on.
#include "base/text.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

// Blanks and a sign may come before the digits, and parsing stops at the first other character. A
// number too long for long long gives a fixed ceiling instead of wrapping.
TEST(ParseLeadingInt, Cases) {
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"", 0},   {"abc", 0},   {"  42x", 42},  {"-7:", -7},
        {"+3", 3}, {"0012", 12}, {"1500", 1500}, {"99999999999999999999999999", 999999999999999999LL},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
}

// INT64_MIN is the edge here: it has no positive counterpart in long long, so plain negation
// before grouping would overflow.
TEST(GroupedNumber, CommasEveryThreeDigits) {
    const struct {
        long long n;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {-1234567, "-1,234,567"},
                 {123456789012LL, "123,456,789,012"},
                 {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& c : cases) EXPECT_EQ(groupedNumber(c.n), c.text) << c.n;
}

// Digits run 0-9, then A-Z, then a-z: 100 is 1*62 + 38, and digit 38 is "c".
TEST(Base62, Digits) {
    struct Case {
        long n;
        const char* expect;
    } cases[] = {{0, "0"},  {9, "9"},   {10, "A"},   {35, "Z"},    {36, "a"},
                 {61, "z"}, {62, "10"}, {100, "1c"}, {3843, "zz"}, {3844, "100"}};
    for (const Case& c : cases) EXPECT_EQ(toBase62(c.n), c.expect) << c.n;
}

TEST(Translate, ReplacesAndShowsZeroBytes) {
    // The explicit length 5 keeps the zero byte and what follows it in the string.
    EXPECT_EQ(translate(0, std::string("a\0b;c", 5), "#", ";"), "a.b#c");
    EXPECT_EQ(translate(3, "abcdef", "", ""), "abc");
}

TEST(SplitAt, KeepsEmptyPieces) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(splitAt("a;;b;", ';'), (V{"a", "", "b", ""}));
    // Empty text still gives one piece.
    EXPECT_EQ(splitAt("", ';'), (V{""}));
    EXPECT_EQ(splitAt("abc", ';'), (V{"abc"}));
}

}  // namespace
}  // namespace tolvan
