#include "gather/gather_driver.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(Base62, Digits) {
    struct Case {
        long n;
        const char* expect;
    } cases[] = {{0, "0"},  {9, "9"},   {10, "A"},   {35, "Z"},    {36, "a"},
                 {61, "z"}, {62, "10"}, {100, "1c"}, {3843, "zz"}, {3844, "100"}};
    for (const Case& c : cases) EXPECT_EQ(toBase62(c.n), c.expect) << c.n;
}

TEST(AttrMaskText, Types) {
    struct Case {
        const char* letters;
        int type;
        const char* expect;
    } cases[] = {
        {"", 1, "**************"},
        {"D", 1, "*+************"},
        {"H-R$A*S#", 1, "$*+-*********+"},
        {"$h$s-d", 1, "*-$*$*********"},
        {"tcoevlpn", 1, "*****++++++++*"},
        {"", 2, "++++++++++++++"},
        {"h-r", 2, "++++-+++++++++"},
        {"-A$S", 2, "-+$+++++++++++"},
        {"", 3, "*******"},
        {"S-K", 3, "+*****-"},
        {"z$b", 9, "***+$**"},
    };
    for (const Case& c : cases) EXPECT_EQ(attrMaskText(c.letters, c.type), c.expect) << c.letters << " type " << c.type;
}

}  // namespace
}  // namespace tolvan
