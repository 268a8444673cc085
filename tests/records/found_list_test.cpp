// The found list's own helpers: attribute letters, EA size classes, hex
// columns, and the sequence the report reads it through.
#include <gtest/gtest.h>

#include <cstdint>

#include "records/found_list.h"
#include "records/sorted_entries.h"

namespace tolvan {
namespace {

TEST(EntryLetters, EaSizeClassAndAttrLetters) {
    struct Ea {
        long size;
        char cls;
    } eas[] = {{0, '-'},     {1, '+'},     {1000, '+'},  {1001, '1'},  {10000, '1'},
               {10001, '2'}, {50000, '5'}, {50001, '6'}, {65535, '6'}, {65536, '#'}};
    for (const Ea& e : eas) EXPECT_EQ(e.cls, eaSizeClass(e.size)) << e.size;
    struct At {
        unsigned attr;
        const char* letters;
        bool other;
    } ats[] = {{0x00, "--------------", false}, {0x37, "adshr---------", false}, {0x21, "a---r---------", false},
               {0x410, "-d-----------#", true}, {0x06, "--sh----------", false}, {0x08, "-------------#", true}};
    for (const At& a : ats) {
        bool other = !a.other;
        EXPECT_EQ(a.letters, attrLetters(a.attr, &other)) << std::hex << a.attr;
        EXPECT_EQ(a.other, other);
    }
}

TEST(HexValue, LeadingBlanksThenHexDigits) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {{"", 0}, {"   ", 0}, {"  1F", 31}, {"ff", 255}, {"00AbC", 0xabc}, {"12x4", 0x12}, {" -1", 0}};
    for (const Case& c : cases) EXPECT_EQ(hexValue(c.text), c.value) << c.text;
}

// The report takes the entries in sort order, each once, and then nothing.
TEST(SortedEntries, FollowTheOrderIndexOnce) {
    FileEntry a, b, c;
    FileEntry* la[] = {&a, &b, &c};
    int32_t list[] = {2, 0, 1};
    FoundState f;
    f.la = la;
    f.list = list;
    f.count = 3;
    SortedEntries seq(f);
    EXPECT_EQ(seq.next(), &c);
    EXPECT_EQ(seq.next(), &a);
    EXPECT_EQ(seq.next(), &b);
    EXPECT_EQ(seq.next(), nullptr);
    EXPECT_EQ(seq.next(), nullptr);
    // A list without its arrays (nothing gathered) gives nothing.
    FoundState empty;
    empty.count = 2;
    EXPECT_EQ(SortedEntries(empty).next(), nullptr);
}

}  // namespace
}  // namespace tolvan
