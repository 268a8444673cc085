// The found list's own helpers: the entry record text made from the
// fields, column texts and their orders, attribute letters, EA size
// classes, hex columns, and the sequence the report reads it through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "records/found_list.h"
#include "records/sorted_entries.h"

namespace tolvan {
namespace {

struct Fields {
    int year, month, day, hours, minutes, seconds;
    int eaSize;
    uint64_t size;
    uint32_t attributes;
    int refNum, relOffset;
    const char* code;
    char wcLetter;
    int level, relLevel;
    unsigned traverse, hits;
};

FileEntry entryOf(const Fields& f) {
    FileEntry e;
    e.date = uint16_t(((f.year - 1980) << 9) | (f.month << 5) | f.day);
    e.time = uint16_t((f.hours << 11) | (f.minutes << 5) | (f.seconds / 2));
    e.eaSize = f.eaSize;
    e.size = f.size;
    e.attributes = uint16_t(f.attributes);
    e.refNum = f.refNum;
    e.relOffset = uint16_t(f.relOffset);
    setShCode(e, f.code);
    e.wcLetter = f.wcLetter;
    e.level = int16_t(f.level);
    e.relLevel = int16_t(f.relLevel);
    e.traverse = uint8_t(f.traverse);
    e.schCount = uint16_t(f.hits);
    return e;
}

// The record text is the walk's format of the fields; after the CRC pass
// its attributes are "%8X", its flags upper case and its CRC columns the
// pass's texts. A value wider than its column takes the format's width.
TEST(RecordText, MatchesTheFormatBeforeAndAfterThePass) {
    Fields cases[] = {
        {2021, 3, 4, 5, 6, 8, 18, 5, 0x20, 1, 23, "1", 'a', 3, 1, '-', 0},
        {1980, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, "", 'Z', 0, 0, 0, 0},
        {2107, 12, 31, 23, 59, 58, 2147483647, 9999999999999ULL, 0xFFFF, 99999999, 999, "zzz", '9', 999, 999, 'b',
         0xfffe},
        {2000, 2, 29, 12, 0, 2, 65535, 4294967296ULL, 0x410, 12345678, 100, "1c", 'b', 12, 10, 'h', 0xab},
        {2020, 1, 1, 1, 1, 2, -1, 12345, 0xABC, 123456789, 1000, "ABC", 'c', 1000, -1, 's', 0},
    };
    for (const Fields& f : cases) {
        FileEntry e = entryOf(f);
        char want[kRecordBuffer];
        std::snprintf(
            want, sizeof want,
            "%04d-%02d-%02d %02d:%02d:%02d %10d        0 %13llu        0 %08x %8d %3d %3s %c %3d %3d %04X%04x", f.year,
            f.month, f.day, f.hours, f.minutes, f.seconds, f.eaSize, static_cast<unsigned long long>(f.size),
            unsigned(f.attributes), f.refNum, f.relOffset, f.code, f.wcLetter, f.level, f.relLevel, f.traverse, f.hits);
        want[kRecordSize - 1] = '\0';
        EXPECT_EQ(want, recordText(e, false)) << f.refNum;
        e.fileCrc = 0xABCDEF01;
        e.fileCrcCode = kCrcValue;
        e.eaCrcCode = -2;
        std::snprintf(want, sizeof want,
                      "%04d-%02d-%02d %02d:%02d:%02d %10d       -2 %13llu ABCDEF01 %8X %8d %3d %3s %c %3d %3d %04X%04X",
                      f.year, f.month, f.day, f.hours, f.minutes, f.seconds, f.eaSize,
                      static_cast<unsigned long long>(f.size), unsigned(f.attributes), f.refNum, f.relOffset, f.code,
                      f.wcLetter, f.level, f.relLevel, f.traverse, f.hits);
        want[kRecordSize - 1] = '\0';
        EXPECT_EQ(want, recordText(e, true)) << f.refNum;
        // Read back, the text gives the fields again.
        FileEntry back;
        if (f.refNum <= 99999999 && f.level <= 999) {
            setFieldsFromRecord(back, recordText(e, true));
            EXPECT_EQ(recordText(back, true), recordText(e, true));
        }
    }
}

// A size past the column's 13 digits keeps every column in place; the
// size text is the whole number.
TEST(RecordText, WideSizesKeepTheColumns) {
    for (uint64_t size : {10000000000000ULL, 15000000000000ULL, 9223372036854775807ULL, 18446744073709551615ULL}) {
        FileEntry e = entryOf({2021, 3, 4, 5, 6, 8, 18, size, 0x20, 5, 23, "1", 'a', 3, 1, '-', 0});
        EXPECT_EQ(recordText(e, false),
                  "2021-03-04 05:06:08         18        0 #############        0 00000020        5  23   1 a   3   "
                  "1 002D0000");
        EXPECT_EQ(std::string(sizeText(e).view()), std::to_string(size));
    }
    FileEntry e = entryOf({2021, 3, 4, 5, 6, 8, 18, 9999999999999ULL, 0x20, 5, 23, "1", 'a', 3, 1, '-', 0});
    EXPECT_EQ(std::string(sizeText(e).view()), "9999999999999");
    e.size = 42;
    EXPECT_EQ(std::string(sizeText(e).view()), "           42");
}

// Sorting by a column's field keeps the order its texts had: CRC codes 0,
// -1 ... -5 before the values; "%10d" texts by length, '-' before digits.
TEST(ColumnOrder, KeysFollowTheTexts) {
    struct Crc {
        uint32_t value;
        int8_t code;
    } crcs[] = {{0, 0}, {0, -1}, {0, -2}, {0, -5}, {0, kCrcValue}, {0x9FFFFFFF, kCrcValue}, {0xA0000000, kCrcValue}};
    for (size_t i = 1; i < std::size(crcs); ++i) {
        std::string a(crcText(crcs[i - 1].value, crcs[i - 1].code).view());
        std::string b(crcText(crcs[i].value, crcs[i].code).view());
        EXPECT_LT(a, b);
        EXPECT_LT(crcOrderKey(crcs[i - 1].value, crcs[i - 1].code), crcOrderKey(crcs[i].value, crcs[i].code)) << b;
    }
    const int64_t values[] = {0, 1, 9, -1, 10, 99, -10, -99, 100, 65535, 2147483647};
    for (size_t i = 1; i < std::size(values); ++i) {
        char a[16], b[16];
        std::snprintf(a, sizeof a, "%10d", int(values[i - 1]));
        std::snprintf(b, sizeof b, "%10d", int(values[i]));
        EXPECT_LT(std::string(a), std::string(b));
        EXPECT_LT(decimalTextOrderKey(values[i - 1]), decimalTextOrderKey(values[i])) << b;
    }
}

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
    FileEntry block[3];
    int32_t list[] = {2, 0, 1};
    FoundState f;
    f.blocks.push_back(block);
    f.list = list;
    f.count = 3;
    SortedEntries seq(f);
    EXPECT_EQ(seq.next(), &block[2]);
    EXPECT_EQ(seq.next(), &block[0]);
    EXPECT_EQ(seq.next(), &block[1]);
    EXPECT_EQ(seq.next(), nullptr);
    EXPECT_EQ(seq.next(), nullptr);
    // A list without its arrays (nothing gathered) gives nothing.
    FoundState empty;
    empty.count = 2;
    EXPECT_EQ(SortedEntries(empty).next(), nullptr);
}

}  // namespace
}  // namespace tolvan
