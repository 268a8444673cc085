// The found list: one FileEntry per admitted entry, in admission order,
// each with its fixed-column entry record and pointers to its directory and
// name texts (stored once each in pool memory). Column accessors read the
// entry record; sorting, uniqueness and the reports read every field here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "os/dir_refs.h"
#include "base/run.h"

namespace tolvan {

// Entry record: 107 characters and a terminator, built with
// "%04d-%02d-%02d %02d:%02d:%02d %10d        0 %13.0f        0 %08x %8d %3d %3s %c %3d %3d %08X".
constexpr size_t kRecordSize = 108;
// The record's storage: the text, then the size as a typed field (a flag
// byte, 1 when the size column does not hold the size, and the 64-bit
// size), so that a size past the column's 13 digits is carried whole.
constexpr size_t kWideFlag = kRecordSize, kWideSize = kRecordSize + 1;
constexpr size_t kRecordStore = kRecordSize + 9;
// The size column of a record whose size has more than 13 digits.
constexpr std::string_view kWideSizeColumn = "#############";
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

struct FileEntry {
    FileEntry* next = nullptr;
    const char* pDirName = nullptr;  // full directory path ending in '\'
    const char* pName = nullptr;
    os::DirRef dir = os::kNoDir;     // the entry's directory as the system layer knows it
    char record[kRecordStore] = {};  // kept in the entry: one block per entry
};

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

// Column views and values of an entry record.
inline std::string_view recField(const char* rec, size_t pos, size_t len) { return std::string_view(rec + pos, len); }
long hexValue(std::string_view text);  // leading blanks, hex digits
uint32_t recAttributes(const char* rec);
// The entry's size: the typed field when the column cannot hold it, else
// the column.
uint64_t recSize(const char* rec);
// Sets the size of a record whose column cannot hold it: the column shows
// kWideSizeColumn, the typed field the size. Sizes that fit are written
// into the column and clearWideSize marks the field unused.
void setWideSize(char* rec, uint64_t size);
inline void clearWideSize(char* rec) { rec[kWideFlag] = 0; }
inline bool recSizeIsWide(const char* rec) { return rec[kWideFlag] == 1; }
// The size as the column would show it when wide enough: the 13-character
// right-aligned column, or the whole number when it is longer.
std::string recSizeText(const char* rec);
long recEaSize(const char* rec);
long recRefNum(const char* rec);
int recRelOffset(const char* rec);
int recLevel(const char* rec);
int recRelLevel(const char* rec);
char recTraverse(const char* rec);
int recSchCount(const char* rec);
inline bool recIsDir(const char* rec) { return (recAttributes(rec) & 0x10) != 0; }

// The run's found list and the per-entry arrays the CRC pass sets up.
struct FoundState {
    FileEntry* head = nullptr;
    FileEntry* tail = nullptr;
    long count = 0;
    FileEntry** la = nullptr;  // entries in found-list order
    int32_t* l1 = nullptr;     // order index scratch
    int32_t* list = nullptr;   // order index
    char* Uq = nullptr;        // unique marks, 10 bytes per entry
};
// The run's FoundState (base/run.h).
inline FoundState& found() { return currentRun().found.get(); }

}  // namespace tolvan

namespace tolvan {
// 14 characters of '-' with a d s h r at 0..4 and '#' at 13 for other bits.
std::string attrLetters(uint32_t attributes, bool* otherBits = nullptr);
// '-', '+', '1'..'5', '6' or '#'.
char eaSizeClass(long eaSize);

// Allocates the per-entry arrays for found.count entries (message 117) and
// fills found.la in found-list order. Nothing for an empty list.
void setUpEntryArrays();
}  // namespace tolvan
