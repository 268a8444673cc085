// The found list: one FileEntry per admitted entry, in admission order,
// each with its facts as typed fields and pointers to its directory and
// name texts (stored once each in pool memory). The column texts of the
// reports are made from the fields when they are written; sorting,
// uniqueness, duplicates and summaries compare the fields themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"
#include "base/run.h"

namespace tolvan {

// The entry record text: 107 characters and a terminator, as
// "%04d-%02d-%02d %02d:%02d:%02d %10d        0 %13.0f        0 %08x %8d %3d %3s %c %3d %3d %08X"
// makes it from the fields (formatRecordText).
constexpr size_t kRecordSize = 108;
// The size column of a record whose size has more than 13 digits; the
// entry lines write such a size whole.
constexpr std::string_view kWideSizeColumn = "#############";
constexpr uint64_t kMaxColumnSize = 9999999999999ULL;
// Where each column stands in the record text.
namespace col {
constexpr size_t date = 0, dateLen = 10;
constexpr size_t time = 11, timeLen = 8;
constexpr size_t eaSize = 20, eaSizeLen = 10;
constexpr size_t eaCrc = 31, eaCrcLen = 8;
constexpr size_t size = 40, sizeLen = 13;
constexpr size_t fileCrc = 54, fileCrcLen = 8;
constexpr size_t attr = 63, attrLen = 8;
constexpr size_t refNum = 72, refNumLen = 8;
constexpr size_t relOffset = 81, relOffsetLen = 3;
constexpr size_t shCode = 85, shCodeLen = 3;
constexpr size_t wcLetter = 89;
constexpr size_t level = 91, levelLen = 3;
constexpr size_t relLevel = 95, relLevelLen = 3;
constexpr size_t flags = 99, flagsLen = 8;
constexpr size_t traverse = 99, traverseLen = 4;
constexpr size_t schCount = 103, schCountLen = 4;
}  // namespace col

// A CRC field: kCrcValue with the computed value, else the status code the
// column shows: 0 (none taken yet, or an empty file), -1 unreadable, -2 not
// asked for, -3 outside the /Src: range, -4 excluded by /Xr2:, -5 too large.
constexpr int8_t kCrcValue = 1;

// 64 bytes, one cache line: the pointers and the wide fields first.
struct FileEntry {
    const char* pDirName = nullptr;  // full directory path ending in '\'
    const char* pName = nullptr;
    uint64_t size = 0;
    os::DirRef dir = os::kNoDir;  // the entry's directory as the system layer knows it
    int32_t eaSize = 0;           // -1 unknown
    uint32_t fileCrc = 0, eaCrc = 0;
    int32_t refNum = 0;
    uint16_t date = 0, time = 0;  // packed last-write date and time
    uint16_t attributes = 0;      // the system layer's attribute bits (all below 0x10000)
    uint16_t relOffset = 0;       // where the relative path starts in the full name
    int16_t level = 0, relLevel = 0;
    uint16_t schCount = 0;             // content-search hits, at most 65535
    char shCode[3] = {' ', ' ', ' '};  // short-hand code, right-aligned
    char wcLetter = ' ';               // wildcard letter
    int8_t fileCrcCode : 4 = 0;        // kCrcValue or the status code
    int8_t eaCrcCode : 4 = 0;
    uint8_t traverse = '-';  // '-', 'h', 's' or 'b'
};
static_assert(sizeof(FileEntry) == 64);

// Directory information stored right after the directory text's terminator.
struct DirStamp {
    uint16_t date = 0;  // packed; 0xFFFF unknown
    uint16_t time = 0;
    uint32_t attributes = 0;  // 0xFFFFFFFF unknown
    int32_t eaSize = 0;
    uint16_t traverse = '-';  // low byte: traverse character
};
constexpr size_t kDirStampSize = 14;
DirStamp dirStampOf(const char* pDirName);
void writeDirStamp(char* afterTerminator, const DirStamp& s);

// The top-marker byte stored right after the name's terminator (0, 1, 2).
// The byte after it is 1 when the stored (host) name follows, because the
// shown name hides control characters; else 0.
inline int topMarkerOf(const char* pName) { return static_cast<unsigned char>(pName[std::strlen(pName) + 1]); }

// How the system layer reaches an entry: its directory and its name as
// stored on disk (the shown name with `/` turned back into `\`, or the
// stored name kept beside it). `scratch` holds the name when it is made.
// An entry made outside a walk has no directory (kNoDir): it is reached by
// its path.
os::EntryRef entryRefOf(const FileEntry& e, std::string& scratch);

inline bool isDirEntry(const FileEntry& e) { return (e.attributes & 0x10) != 0; }
// Sets the short-hand code (at most three characters, right-aligned).
void setShCode(FileEntry& e, std::string_view code);

// A column's text, made on the stack.
struct ColumnText {
    char s[40];
    uint8_t n = 0;
    std::string_view view() const { return std::string_view(s, n); }
    operator std::string_view() const { return view(); }
};
ColumnText dateText(const FileEntry& e);   // "yyyy-mm-dd"
ColumnText timeText(const FileEntry& e);   // "hh:mm:ss"
ColumnText stampText(const FileEntry& e);  // "yyyy-mm-dd hh:mm:ss"
// The size in its 13 columns, or the whole number when it is longer.
ColumnText sizeText(const FileEntry& e);
ColumnText eaSizeText(const FileEntry& e);    // "%10d"
ColumnText refNumText(const FileEntry& e);    // "%8d"
ColumnText levelText(const FileEntry& e);     // "%3d"
ColumnText relLevelText(const FileEntry& e);  // "%3d"
// A CRC column: eight hexadecimal digits, or the status code right-aligned.
ColumnText crcText(uint32_t value, int8_t code);
inline ColumnText fileCrcText(const FileEntry& e) { return crcText(e.fileCrc, e.fileCrcCode); }
inline ColumnText eaCrcText(const FileEntry& e) { return crcText(e.eaCrc, e.eaCrcCode); }
// The short-hand code column and the wildcard letter after it.
inline std::string shortHandCode(const FileEntry& e) { return std::string(e.shCode, 3) + e.wcLetter; }
// The order of a CRC column's texts as numbers: codes 0, -1 ... -5, then
// the values.
inline uint64_t crcOrderKey(uint32_t value, int8_t code) {
    return code == kCrcValue ? 6 + uint64_t(value) : code == 0 ? 0 : uint64_t(-code);
}
// The order of "%10d" texts of numbers as numbers that keep it.
uint64_t decimalTextOrderKey(int64_t v);

// The 107-character entry record text (terminated) into out (at least
// kRecordBuffer bytes): attributes as "%08x" and the flags word as the walk
// made them before the CRC pass (afterPass false), "%8X" and upper case
// after it. A value too wide for its column shifts the later columns as
// printf would (the size column shows kWideSizeColumn instead).
constexpr size_t kRecordBuffer = 192;
void formatRecordText(const FileEntry& e, bool afterPass, char* out);
std::string recordText(const FileEntry& e, bool afterPass);
// The text as the found list's entries stand now (found.crcPassed).
std::string recordText(const FileEntry& e);
// Reads a record text back into the entry's fields (what formatRecordText
// wrote, for entries made from records).
void setFieldsFromRecord(FileEntry& e, std::string_view record);

long hexValue(std::string_view text);  // leading blanks, hex digits

// The run's found list: the entries in found-list order, in blocks of
// kBlockEntries taken from the main pool (no pointer per entry, no copy
// as the list grows), and the per-entry arrays the CRC pass sets up.
constexpr size_t kBlockShift = 12, kBlockEntries = size_t(1) << kBlockShift;
struct FoundState {
    std::vector<FileEntry*> blocks;
    long count = 0;
    int32_t* list = nullptr;  // order index
    char* Uq = nullptr;       // unique marks, 10 bytes per entry (set up when asked for)
    bool crcPassed = false;   // the CRC pass has set every entry's CRC fields
    // Entry i of the found list (0 <= i < count).
    FileEntry& at(long i) const { return blocks[size_t(i) >> kBlockShift][size_t(i) & (kBlockEntries - 1)]; }
};
// The run's FoundState (base/run.h).
inline FoundState& found() { return currentRun().found.get(); }
// Appends a copy of the entry to the found list (message 117 when the
// pool is full) and returns it.
FileEntry& appendEntry(const FileEntry& e);

}  // namespace tolvan

namespace tolvan {
// 14 characters of '-' with a d s h r at 0..4 and '#' at 13 for other bits.
std::string attrLetters(uint32_t attributes, bool* otherBits = nullptr);
// '-', '+', '1'..'5', '6' or '#'.
char eaSizeClass(long eaSize);

// Allocates found.list for found.count entries (message 117) and fills it
// in found-list order. Nothing for an empty list.
void setUpEntryArrays();
// Allocates the unique-mark table found.Uq (message 117), blank marks.
void setUpUniqueMarks();
}  // namespace tolvan
