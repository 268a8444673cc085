/*
 * Checks how two snapshot lines turn into a seven-column change text, in the order S C A Z B D K,
 * and how a mask then decides whether such a text is shown. Entries are written out by snapLine
 * and parsed back by snapLineOf, so the comparison runs on columns of text and not on the
 * SnapEntry itself. The expected texts are positional: a letter must stand in its own column, and
 * a blank means that no change is reported there.
 */
#include "snapshot/compare.h"

#include <gtest/gtest.h>

#include "snap_lines.h"

namespace tolvan {
namespace {

using test::SnapEntry;
using test::snapLine;

TEST(SnapVisibility, MaskFromLxuff) {
    EXPECT_EQ(visibilityMask(""), (VisibilityMask{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(visibilityMask("-K"), (VisibilityMask{0, 0, 0, 0, 0, 0, -1}));
    // The mask holds one number per column, in the order of the change text: a plain letter gives
    // 1, $ gives 2, - gives -1 and * leaves 0. Here S becomes 1, C and Z become 2, and D stays 0.
    EXPECT_EQ(visibilityMask("S$C$Z*D"), (VisibilityMask{1, 2, 0, 2, 0, 0, 0}));
    const struct {
        const char* lxuff;
        const char* change;
        // A minus hides the text even when another letter changed too, as with S and K under -K.
        // Under $C$Z either change is enough, and a lowercase c counts as C. A mask of zeros
        // accepts even a blank text.
        bool shown;
    } cases[] = {
        {"-K", "      K", false},  {"-K", "S     K", false},  {"-K", "S      ", true},
        {"S", "S      ", true},    {"S", "  A    ", false},   {"$C$Z", "  A    ", false},
        {"$C$Z", "   Z   ", true}, {"$C$Z", " c     ", true}, {"*A", "       ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskAccepts(visibilityMask(c.lxuff), c.change), c.shown) << c.lxuff << " '" << c.change << "'";
}

TEST(SnapCompareSet, MinusRemovesLetters) {
    EXPECT_EQ(compareSet(""), "DAZBSCK");
    EXPECT_EQ(compareSet("-K"), "DAZBSC");
    // Only the letters behind a minus count: A and B go, while S, C and K stay although they are
    // not named. The last minus has no letter after it and removes nothing.
    EXPECT_EQ(compareSet("D-AZ-B-"), "DZSCK");
}

TEST(SnapChangeText, FieldByField) {
    // Each call starts from a default entry, so the line differs from base only in what the lambda
    // sets.
    auto with = [](auto change) {
        SnapEntry e;
        change(e);
        return snapLine(e);
    };
    const std::string base = snapLine(SnapEntry{});
    FieldCompareOptions all;
    FieldCompareOptions noArchive;
    noArchive.ignoredAttrs = "a";
    FieldCompareOptions starAll;
    // By default only the attribute letters count: 00000120 against 00000020 with equal letters is
    // no change, and becomes an A only under *all.
    starAll.ignoredAttrs = "*all";
    FieldCompareOptions dirDates;
    // With this flag a directory's new date is not reported; the same pair under the default
    // options gives D.
    dirDates.miscFlags = "2";
    FieldCompareOptions noK;
    noK.set = compareSet("-K");
    FieldCompareOptions xxco;
    // Two CRC fields of -2 are equal as text, yet give a lowercase c by default; this setting
    // turns it into a blank.
    xxco.xxco = "2";
    SnapEntry dir;
    dir.dir = true;
    const std::string dirLine = snapLine(dir);
    const struct {
        std::string n, p;
        const FieldCompareOptions* o;
        const char* want;
    } cases[] = {
        {base, base, &all, "       "},
        {with([](SnapEntry& e) { e.size = 101; }), base, &all, "S      "},
        {with([](SnapEntry& e) { e.crc = "0000ABCD"; }), base, &all, " C     "},
        {with([](SnapEntry& e) { e.crc = "-2"; }), with([](SnapEntry& e) { e.crc = "-2"; }), &all, " c     "},
        {with([](SnapEntry& e) { e.crc = "-2"; }), with([](SnapEntry& e) { e.crc = "-2"; }), &xxco, "       "},
        {with([](SnapEntry& e) { e.attrs = "00000021:-a---r----------"; }), base, &all, "  A    "},
        // The traverse character and the EA-size class are not attributes.
        {with([](SnapEntry& e) { e.attrs = "00000020:ha-------------+"; }), base, &all, "       "},
        {with([](SnapEntry& e) { e.attrs = "00000000:----------------"; }), base, &noArchive, "       "},
        {with([](SnapEntry& e) { e.attrs = "00000000:----------------"; }), base, &all, "  A    "},
        {with([](SnapEntry& e) { e.attrs = "00000120:-a--------------"; }), base, &all, "       "},
        {with([](SnapEntry& e) { e.attrs = "00000120:-a--------------"; }), base, &starAll, "  A    "},
        {with([](SnapEntry& e) { e.eaSize = "40"; }), base, &all, "   Z   "},
        {with([](SnapEntry& e) { e.eaCrc = "FFFF0000"; }), base, &all, "    B  "},
        {with([](SnapEntry& e) { e.time = "10:00:02"; }), base, &all, "     D "},
        {with([](SnapEntry& e) { e.date = "2026-01-02"; }), base, &all, "     D "},
        {with([](SnapEntry& e) { e.rel = "A.txt"; }), base, &all, "      K"},
        {with([](SnapEntry& e) { e.rel = "A.txt"; }), base, &noK, "       "},
        // Directories written with their flag are named without it.
        {with([](SnapEntry& e) {
             e.dir = true;
             e.rel = "d\\Sub\\";
         }),
         with([](SnapEntry& e) {
             e.dir = true;
             e.rel = "d\\sub\\";
         }),
         &all, "      K"},
        {with([](SnapEntry& e) {
             e.dir = true;
             e.date = "2027-01-01";
         }),
         dirLine, &dirDates, "       "},
        {with([](SnapEntry& e) {
             e.dir = true;
             e.date = "2027-01-01";
         }),
         dirLine, &all, "     D "},
        {with([](SnapEntry& e) {
             e.size = 7;
             e.date = "2027-01-01";
             e.rel = "A.TXT";
         }),
         base, &all, "S    DK"},
    };
    for (const auto& c : cases) {
        // Starts as true, so the check below proves that changeText clears the flag itself.
        bool negative = true;
        EXPECT_EQ(changeText({snapLineOf(c.n), snapLineOf(c.p), 100, 100}, *c.o, negative), c.want) << c.n << "\n"
                                                                                                    << c.p;
        EXPECT_FALSE(negative);
    }
    // A size that reads negative in both lines cannot be compared.
    std::string neg = with([](SnapEntry& e) { e.sizeText = "-1"; });
    // Starts as false here, so that only changeText can have raised it.
    bool negative = false;
    changeText({snapLineOf(neg), snapLineOf(neg), 100, 100}, all, negative);
    EXPECT_TRUE(negative);
}

}  // namespace
}  // namespace tolvan
