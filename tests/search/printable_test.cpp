// The printable form of matching lines and the hit list in the search pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pools.h"
#include "search/content_search.h"

namespace tolvan {
namespace {

TEST(PrintableLine, KeepsTabLineFeedAndPrintableBytesOnly) {
    struct Case {
        std::string in;
        size_t length;
        std::string out;
    };
    const Case cases[] = {
        {"plain text\n", 11, "plain text\n"},
        {"a\tb\r\n", 5, "a\tb.\n"},  // CR is not kept
        {std::string("\x01\x08\x0b\x1f", 4), 4, "...."},
        {std::string("x\0y", 3), 3, "x.y"},     // a zero byte
        {"\x7f\x80\x81\xff", 4, "\x7f\x80.."},  // 128 kept, 129 up not
        {" ~", 2, " ~"},
        {"abcdef", 3, "abc"},  // only `length` bytes
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printableLine(c.length, c.in), c.out) << c.in;
    // Every byte value once.
    for (int b = 0; b < 256; ++b) {
        std::string one(1, char(b));
        bool kept = b == 9 || b == 10 || (b >= 32 && b <= 128);
        EXPECT_EQ(printableLine(1, one), kept ? one : ".") << b;
    }
}

class HitList : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        resetSchPool();
    }
    void TearDown() override { resetSchPool(); }
    static std::vector<std::string> texts(const SchHitList& l) {
        std::vector<std::string> out;
        for (const char* n = l.head; n != nullptr; n = SchHitList::next(n)) out.emplace_back(SchHitList::text(n));
        return out;
    }
};

TEST_F(HitList, AppendsInOrderAndKeepsWholeTexts) {
    SchHitList list;
    const std::vector<std::string> want = {"        1 first\n", "", "        9 third, longer than the others"};
    for (const std::string& t : want) ASSERT_EQ(addSchStrSpec(list, t), 0);
    EXPECT_EQ(texts(list), want);
    EXPECT_EQ(SchHitList::next(list.tail), nullptr);

    // Two lists share the pool without mixing.
    SchHitList other;
    ASSERT_EQ(addSchStrSpec(other, "x"), 0);
    EXPECT_EQ(texts(other), std::vector<std::string>{"x"});
    EXPECT_EQ(texts(list), want);
}

}  // namespace
}  // namespace tolvan
