/*
 * Stores found entries in pool blocks and converts them between their binary fields and a text
 * record of fixed columns. appendEntry copies each entry into the blocks held by found(); once the
 * entries are in, setUpEntryArrays and setUpUniqueMarks size their arrays from found().count, so
 * they belong after the last append. formatRecordText writes a record and setFieldsFromRecord
 * reads one back, both relying on the same column positions. The remaining helpers produce single
 * columns, sort keys, attribute letters and size classes, and handle the bytes stored behind
 * names.
 */
#include "records/found_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/messages.h"
#include "base/pools.h"
#include "os/times.h"

namespace tolvan {

namespace {

// A block of the main pool aligned for pointers and integers (the pool
// hands out unaligned bytes). nullptr when the pool refuses.
void* alignedPoolBlock(size_t bytes) {
    constexpr size_t kAlign = alignof(std::max_align_t);
    // The extra kAlign bytes leave room to round the address up: with an alignment of 16, 0x1009
    // becomes 0x1010. The result may differ from the address the pool gave, so it must not be
    // handed back to the pool as that block.
    void* p = intMalloc(bytes + kAlign);
    if (!p) return nullptr;
    auto a = reinterpret_cast<uintptr_t>(p);
    a = (a + kAlign - 1) & ~uintptr_t(kAlign - 1);
    return reinterpret_cast<void*>(a);
}

}  // namespace

// The returned name is a view into e.pName or into `scratch`, so both must outlive the reference
// and `scratch` must not be reused meanwhile.
os::EntryRef entryRefOf(const FileEntry& e, std::string& scratch) {
    const char* name = e.pName;
    size_t len = std::strlen(name);
    // Only the walk's entries carry the flag byte (and a directory).
    if (e.dir == os::kNoDir) return {os::kNoDir, std::string_view(name, len)};
    // Behind the name's terminator come one byte and then the flag at len + 2. A flag of 1 means
    // that another zero-terminated name follows at len + 3, and that one is used for the directory
    // lookup.
    if (name[len + 2] == 1) return {e.dir, std::string_view(name + len + 3)};
    if (std::memchr(name, '/', len) == nullptr) return {e.dir, std::string_view(name, len)};
    // A '/' cannot be part of a single host file name, so the shown name "a/b" is looked up as
    // "a\b".
    scratch.assign(name, len);
    for (char& c : scratch)
        if (c == '/') c = '\\';
    return {e.dir, scratch};
}

DirStamp dirStampOf(const char* pDirName) {
    // The stamp lies directly behind the name's terminator: for "ab" it begins at offset 3. It
    // takes 14 bytes at any alignment, hence memcpy instead of pointer casts.
    const char* p = pDirName + std::strlen(pDirName) + 1;
    DirStamp s;
    std::memcpy(&s.date, p, 2);
    std::memcpy(&s.time, p + 2, 2);
    std::memcpy(&s.attributes, p + 4, 4);
    std::memcpy(&s.eaSize, p + 8, 4);
    std::memcpy(&s.traverse, p + 12, 2);
    return s;
}

// `p` is the first byte of the stamp itself, not of the name, and needs 14 bytes of room. The
// offsets must match those in dirStampOf.
void writeDirStamp(char* p, const DirStamp& s) {
    std::memcpy(p, &s.date, 2);
    std::memcpy(p + 2, &s.time, 2);
    std::memcpy(p + 4, &s.attributes, 4);
    std::memcpy(p + 8, &s.eaSize, 4);
    std::memcpy(p + 12, &s.traverse, 2);
}

// Reads hex digits of either case after leading blanks and stops at the first other character: "
// 1F x" gives 31. Text without digits gives 0.
long hexValue(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    long v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + d;
    }
    return v;
}

namespace {

// Right-aligned decimal of v in at least w columns ("%*d"; "%0*d" with
// pad '0'), appended at p; returns the end.
char* putDec(char* p, int64_t v, int w, char pad = ' ') {
    char buf[24];
    char* q = buf + sizeof buf;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    do {
        *--q = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    // With blanks the sign belongs to the digits, with zeros it goes before the padding: -5 in
    // four columns is "  -5" or "-005". No terminator is written, and a number wider than `w` is
    // written in full.
    if (v < 0 && pad != '0') *--q = '-';
    int len = int(buf + sizeof buf - q);
    int fill = w - len - (v < 0 && pad == '0' ? 1 : 0);
    if (v < 0 && pad == '0') *p++ = '-';
    for (int i = 0; i < fill; ++i) *p++ = pad;
    std::memcpy(p, q, size_t(len));
    return p + len;
}

char* putHex(char* p, uint32_t v, int w, bool upper, char pad) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[8];
    int len = 0;
    do {
        // The digits are filled in from the end of the buffer; a 32-bit value has at most 8, so
        // they fit. `w` is a minimum and cuts nothing.
        buf[7 - len++] = digits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    for (int i = len; i < w; ++i) *p++ = pad;
    std::memcpy(p, buf + 8 - len, size_t(len));
    return p + len;
}

ColumnText decText(int64_t v, int w) {
    ColumnText t;
    t.n = uint8_t(putDec(t.s, v, w) - t.s);
    return t;
}

char* putDate(char* p, uint16_t date) {
    p = putDec(p, os::packedYear(date), 4, '0');
    *p++ = '-';
    p = putDec(p, os::packedMonth(date), 2, '0');
    *p++ = '-';
    return putDec(p, os::packedDay(date), 2, '0');
}

char* putTime(char* p, uint16_t time) {
    p = putDec(p, os::packedHours(time), 2, '0');
    *p++ = ':';
    p = putDec(p, os::packedMinutes(time), 2, '0');
    *p++ = ':';
    return putDec(p, os::packedSeconds(time), 2, '0');
}

}  // namespace

void setShCode(FileEntry& e, std::string_view code) {
    // A longer code keeps its first three characters, a shorter one is right-aligned: "AB" becomes
    // " AB". No terminator is added, so readers must limit themselves to three bytes.
    code = code.substr(0, 3);
    std::memset(e.shCode, ' ', 3);
    std::memcpy(e.shCode + 3 - code.size(), code.data(), code.size());
}

ColumnText dateText(const FileEntry& e) {
    ColumnText t;
    t.n = uint8_t(putDate(t.s, e.date) - t.s);
    return t;
}
ColumnText timeText(const FileEntry& e) {
    ColumnText t;
    t.n = uint8_t(putTime(t.s, e.time) - t.s);
    return t;
}
ColumnText stampText(const FileEntry& e) {
    ColumnText t;
    char* p = putDate(t.s, e.date);
    *p++ = ' ';
    t.n = uint8_t(putTime(p, e.time) - t.s);
    return t;
}
ColumnText sizeText(const FileEntry& e) {
    ColumnText t;
    char buf[24];
    char* q = buf + sizeof buf;
    uint64_t u = e.size;
    do {
        *--q = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    size_t len = size_t(buf + sizeof buf - q);
    // A size with more digits than the column is not cut here; formatRecordText replaces such a
    // text so that the later columns stay in place.
    size_t fill = len < col::sizeLen ? col::sizeLen - len : 0;
    std::memset(t.s, ' ', fill);
    std::memcpy(t.s + fill, q, len);
    t.n = uint8_t(fill + len);
    return t;
}
ColumnText eaSizeText(const FileEntry& e) { return decText(e.eaSize, 10); }
ColumnText refNumText(const FileEntry& e) { return decText(e.refNum, 8); }
ColumnText levelText(const FileEntry& e) { return decText(e.level, 3); }
ColumnText relLevelText(const FileEntry& e) { return decText(e.relLevel, 3); }
ColumnText crcText(uint32_t value, int8_t code) {
    ColumnText t;
    // A real CRC always has 8 digits, so a CRC of zero is "00000000" and crcFromText can tell it
    // from the code 0, written as a blank-padded "0".
    if (code == kCrcValue)
        t.n = uint8_t(putHex(t.s, value, 8, true, '0') - t.s);
    else
        t.n = uint8_t(putDec(t.s, code, 8) - t.s);
    return t;
}

// Gives numbers the order of their right-aligned texts, without building the texts. The length,
// sign included, stands from bit 41 up, bit 40 is set for non-negative values, and the magnitude
// fills the low 40 bits, so magnitudes must stay below 2^40. 7 has length 1, -7 and 10 have length
// 2, which gives 7, -7, 10.
uint64_t decimalTextOrderKey(int64_t v) {
    uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    uint64_t len = v < 0 ? 1 : 0;
    for (uint64_t m = mag;; m /= 10) {
        ++len;
        if (m < 10) break;
    }
    // A longer text comes later (blanks lead the shorter); among texts of
    // one length '-' comes before the digits.
    return (len << 41) | (uint64_t(v >= 0) << 40) | (mag & ((uint64_t(1) << 40) - 1));
}

void formatRecordText(const FileEntry& e, bool afterPass, char* out) {
    const bool passed = afterPass;
    // True when each number fits its column, which the direct writing below needs to keep the
    // fixed positions. The limit for eaSize is the lowest negative value of ten characters; a
    // level of 1000 already takes the other way.
    const bool fits = e.eaSize >= -999999999 && e.refNum >= 0 && e.refNum <= 99999999 && e.relOffset <= 999 &&
                      e.level >= 0 && e.level <= 999 && e.relLevel >= 0 && e.relLevel <= 999;
    ColumnText size = sizeText(e);
    // The replacement text keeps the column's width. It must have at least col::sizeLen
    // characters, since that many are copied from it below.
    std::string_view sizeColumn = e.size > kMaxColumnSize ? kWideSizeColumn : size.view();
    ColumnText eaCrc = eaCrcText(e), fileCrc = fileCrcText(e);
    char* p = putDate(out, e.date);
    *p++ = ' ';
    p = putTime(p, e.time);
    *p++ = ' ';
    if (!fits) {
        // printf's own widths: the later columns move.
        std::snprintf(p, kRecordBuffer - size_t(p - out),
                      passed ? "%10d %8.8s %13.13s %8.8s %8X %8d %3d %3.3s %c %3d %3d %04X%04X"
                             : "%10d %8.8s %13.13s %8.8s %08x %8d %3d %3.3s %c %3d %3d %04X%04x",
                      int(e.eaSize), eaCrc.s, sizeColumn.data(), fileCrc.s, unsigned(e.attributes), int(e.refNum),
                      int(e.relOffset), e.shCode, e.wcLetter, int(e.level), int(e.relLevel), unsigned(e.traverse),
                      unsigned(e.schCount));
        // Wide numbers may lengthen the text, so it is cut to kRecordSize - 1 characters; snprintf
        // itself is held to what is left of kRecordBuffer.
        out[kRecordSize - 1] = '\0';
        return;
    }
    p = putDec(p, e.eaSize, 10);
    *p++ = ' ';
    std::memcpy(p, eaCrc.s, col::eaCrcLen);
    p += col::eaCrcLen;
    *p++ = ' ';
    std::memcpy(p, sizeColumn.data(), col::sizeLen);
    p += col::sizeLen;
    *p++ = ' ';
    std::memcpy(p, fileCrc.s, col::fileCrcLen);
    p += col::fileCrcLen;
    *p++ = ' ';
    // The state of the CRC pass changes the look of the attributes: 0x20 is "      20" afterwards
    // and "00000020" before. hexValue reads both forms.
    p = passed ? putHex(p, e.attributes, 8, true, ' ') : putHex(p, e.attributes, 8, false, '0');
    *p++ = ' ';
    p = putDec(p, e.refNum, 8);
    *p++ = ' ';
    p = putDec(p, e.relOffset, 3);
    *p++ = ' ';
    std::memcpy(p, e.shCode, 3);
    p += 3;
    *p++ = ' ';
    *p++ = e.wcLetter;
    *p++ = ' ';
    p = putDec(p, e.level, 3);
    *p++ = ' ';
    p = putDec(p, e.relLevel, 3);
    *p++ = ' ';
    p = putHex(p, e.traverse, 4, true, '0');
    p = putHex(p, e.schCount, 4, passed, '0');
    *p = '\0';
}

std::string recordText(const FileEntry& e, bool afterPass) {
    char buf[kRecordBuffer];
    formatRecordText(e, afterPass, buf);
    return buf;
}

// Takes the form of the record from the current state of the run, so the same entry may give
// different text before and after the CRC pass.
std::string recordText(const FileEntry& e) { return recordText(e, found().crcPassed); }

namespace {
// Collects the digits and skips everything else, so padding does no harm: "  -12" gives -12 and a
// blank field 0. A field beyond the end of the record also gives 0.
long decField(std::string_view rec, size_t pos, size_t len) {
    long v = 0;
    bool neg = false;
    for (size_t i = pos; i < pos + len && i < rec.size(); ++i) {
        char c = rec[i];
        if (c == '-')
            neg = true;
        else if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}
// 2024-03-15 packs to 44<<9 | 3<<5 | 15 = 22639. Times lose an odd second: 59 is stored as 29 and
// reads back as 58.
uint16_t packDate(long y, long m, long d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
uint16_t packTime(long h, long m, long s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }
// A CRC column's value and its code.
std::pair<uint32_t, int8_t> crcFromText(std::string_view t) {
    size_t from = t.find_first_not_of(' ');
    t = from == std::string_view::npos ? std::string_view() : t.substr(from);
    // Blank text, "0" and anything with a leading '-' is a code without a value; other text is
    // taken as a hex CRC. Positive codes are therefore not recognised here.
    if (t.empty() || t[0] == '-' || t == "0") return {0, t.empty() ? 0 : int8_t(decField(t, 0, t.size()))};
    return {uint32_t(hexValue(t)), kCrcValue};
}
}  // namespace

void setFieldsFromRecord(FileEntry& e, std::string_view r) {
    // Fields past the end of a short record come back empty instead of making substr throw; they
    // then yield 0 or blanks.
    auto field = [&](size_t pos, size_t len) { return pos < r.size() ? r.substr(pos, len) : std::string_view(); };
    e.date = packDate(decField(r, 0, 4), decField(r, 5, 2), decField(r, 8, 2));
    e.time = packTime(decField(r, 11, 2), decField(r, 14, 2), decField(r, 17, 2));
    e.eaSize = int32_t(decField(r, col::eaSize, col::eaSizeLen));
    auto [eaValue, eaCode] = crcFromText(field(col::eaCrc, col::eaCrcLen));
    e.eaCrc = eaValue;
    e.eaCrcCode = eaCode;
    e.size = 0;
    for (char c : field(col::size, col::sizeLen))
        if (c >= '0' && c <= '9') e.size = e.size * 10 + uint64_t(c - '0');
    auto [fileValue, fileCode] = crcFromText(field(col::fileCrc, col::fileCrcLen));
    e.fileCrc = fileValue;
    e.fileCrcCode = fileCode;
    e.attributes = uint16_t(hexValue(field(col::attr, col::attrLen)));
    e.refNum = int32_t(decField(r, col::refNum, col::refNumLen));
    e.relOffset = uint16_t(decField(r, col::relOffset, col::relOffsetLen));
    std::string_view code = field(col::shCode, col::shCodeLen);
    // Blanked first, so a code cut short by the end of the record leaves blanks and not the
    // entry's old characters.
    std::memset(e.shCode, ' ', 3);
    std::memcpy(e.shCode, code.data(), code.size());
    e.wcLetter = col::wcLetter < r.size() ? r[col::wcLetter] : ' ';
    e.level = int16_t(decField(r, col::level, col::levelLen));
    e.relLevel = int16_t(decField(r, col::relLevel, col::relLevelLen));
    // Only the low 8 bits of the four-digit column are kept.
    e.traverse = uint8_t(hexValue(field(col::traverse, col::traverseLen)));
    e.schCount = uint16_t(hexValue(field(col::schCount, col::schCountLen)));
}

}  // namespace tolvan

namespace tolvan {
std::string attrLetters(uint32_t a, bool* otherBits) {
    std::string s(14, '-');
    if (a & 0x20) s[0] = 'a';
    if (a & 0x10) s[1] = 'd';
    if (a & 0x04) s[2] = 's';
    if (a & 0x02) s[3] = 'h';
    if (a & 0x01) s[4] = 'r';
    // 0x37 is the sum of the five bits that have letters. Any other bit puts '#' in the last
    // place, so 0x21 gives "a---r---------" and 0x40 gives thirteen dashes and '#'.
    bool other = (a & ~uint32_t(0x37)) != 0;
    if (other) s[13] = '#';
    if (otherBits) *otherBits = other;
    return s;
}

char eaSizeClass(long ea) {
    if (ea <= 0) return '-';
    if (ea <= 1000) return '+';
    // Steps of 10000 with the upper bound included: 1001 to 10000 give '1', 10001 gives '2' and
    // 50000 gives '5'. The subtraction keeps the round numbers in the lower class.
    if (ea <= 50000) return char('1' + (ea - 1) / 10000);
    if (ea <= 65535) return '6';
    return '#';
}
FileEntry& appendEntry(const FileEntry& e) {
    const size_t i = size_t(found().count);
    // A new block is needed only when the index passes the last one. Full blocks are never moved,
    // only the list of pointers grows, so references returned earlier stay valid.
    if ((i >> kBlockShift) >= found().blocks.size()) {
        constexpr size_t bytes = kBlockEntries * sizeof(FileEntry);
        void* block = alignedPoolBlock(bytes);
        if (!block) fatalMsg(117, " can't malloc entries size=%d\n", int(bytes));
        found().blocks.push_back(static_cast<FileEntry*>(block));
    }
    // The shift selects the block and the mask the slot in it, which requires kBlockEntries to be
    // 1 << kBlockShift.
    FileEntry* slot = &found().blocks[i >> kBlockShift][i & (kBlockEntries - 1)];
    // The pool gives raw memory, so the entry is constructed in place and not assigned.
    new (slot) FileEntry(e);
    found().count += 1;
    return *slot;
}

void setUpEntryArrays() {
    const long n = found().count;
    if (n == 0) return;
    size_t intBytes = size_t(n) * sizeof(int32_t);
    found().list = static_cast<int32_t*>(alignedPoolBlock(intBytes));
    if (!found().list) fatalMsg(117, " can't malloc list size=%d\n", int(intBytes));
    // Starts as the order of finding, entry i at place i. Entries appended later have no place in
    // the list.
    for (long i = 0; i < n; ++i) found().list[i] = int32_t(i);
}

void setUpUniqueMarks() {
    // Marks that already exist are kept, so repeated calls do not wipe them.
    if (found().Uq || found().count == 0) return;
    size_t uqBytes = size_t(found().count) * 10;
    found().Uq = static_cast<char*>(alignedPoolBlock(uqBytes));
    if (!found().Uq) fatalMsg(117, " can't malloc Uq size=%d\n", int(uqBytes));
    std::memset(found().Uq, ' ', uqBytes);
    // Each entry has ten bytes, nine blanks and a terminator, and so reads as a string of its own:
    // entry 2 occupies bytes 20 to 29, with the zero at 29.
    for (long k = 0; k < found().count; ++k) found().Uq[k * 10 + 9] = '\0';
}

}  // namespace tolvan
