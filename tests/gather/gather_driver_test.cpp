#include "gather/gather_driver.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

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
