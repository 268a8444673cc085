// Reader of snapshot files: earlier reports whose part to compare follows a
// begin marker line. It finds the marker, collects the short-hand code
// lines that map request codes to base paths, selects the data lines of a
// request key (a code, optionally a comma and a branch), turns a data line
// into its sort key and finds the base path of a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace tolvan {

inline constexpr const char* kBegMarker = "++*@@@BegForDiffing@@@*";
inline constexpr const char* kEndMarker = "++*@@@EndForDiffing@@@*";
inline constexpr size_t kMaxCodes = 20000;

// One line of a snapshot file, parsed once as it is read: its text with
// every column where it belongs, and its size field as a number. A size of
// more than 14 digits pushed the later columns right; such a field is cut
// back to its 14 columns (they show kWideSizeField) and carried whole in
// `size`.
struct SnapLine {
    std::string text;
    uint64_t size = 0;      // the digits of the size field (a status such as -2 reads 2)
    bool wideSize = false;  // the field was wider than its 14 columns
    std::string key;        // its sort key from the branch on, once the compare has made it

    // The size field as written: its 14 columns, or the whole wide one.
    std::string sizeField() const;
    // The size fields of both lines are written alike.
    bool sameSizeField(const SnapLine& other) const;
    // The size field holds a negative status (its next-to-last column '-').
    bool negativeSize() const;
};
inline constexpr std::string_view kWideSizeField = "<wide size>   ";
// Parses `line` into `out` (its buffers reused).
void snapParseLine(std::string_view line, SnapLine& out);
SnapLine snapLineOf(std::string_view line);

// One snapshot file being read.
struct SnapFile {
    int lineCount = 0;  // lines read so far, skipped ones included
    std::string path;   // the /Ssnf: or /Sspf: value
    os::InFile in;
    std::vector<std::string> codes;  // "code=base path"
    SnapLine firstLine;              // first data line of the selected request list
    int tagColumn = 100;             // 100, or 132 for lines with the file-name column

    // Forgets everything read and closes the file; keeps nothing but `p`.
    void reset(const std::string& p);
};

// True for the lines that end the data: the end marker and "gt>" lines.
bool snapEndOfData(std::string_view line);

// The tag column of a data line: where its request tag "<" code ">" stands,
// at column 100 or at 132 (behind the 30-character file-name column). A
// name that holds `/` does not decide it. A line with neither is taken
// with 132 when it has a '/' after its first character, else 100.
int tagColumnOf(std::string_view line);

// Next usable line, of any length (not blank, and with `filter` accepted
// by snapKeyMatch; the end marker and "gt>" lines always pass so that the
// caller sees the end of the data), parsed. False at the end of the file;
// a read error ends the run with TOLVAN147.
bool snapReadLine(bool filter, std::string_view key, SnapFile& f, SnapLine& out);
// The same for a caller that wants the text only.
bool snapReadLine(bool filter, std::string_view key, SnapFile& f, std::string& out);
// Positions the file behind the first line equal to `marker` (blanks
// trimmed); ends the run when there is none.
void snapFindKeyline(SnapFile& f, std::string_view marker);
// Reads the code lines up to the first data line of the request key; lists
// the code lines on `out` (prefixed by `optionName`) when `listCodes`.
// True with f.firstLine and f.tagColumn set, false at the end of the file.
bool snapReadCodes(std::string_view key, SnapFile& f, const char* optionName, bool listCodes, os::OutStream& out);
// True when the data line belongs to the request key.
bool snapKeyMatch(std::string_view key, std::string_view line);
// Sort key: the relative path upper-cased (a-z only) with every
// '\' turned into the byte 1.
std::string snapKey(std::string_view line, int tagColumn);
// The sort key from its `skip`-th byte on, into `key` (its buffer reused).
void snapKeyInto(std::string_view line, int tagColumn, size_t skip, std::string& key);
// snapKey from its `skip`-th byte on equals `key` (no key is made).
bool snapKeyIs(std::string_view line, int tagColumn, size_t skip, std::string_view key);
// Base path of the line's request, cut behind its last '\'.
std::string snapBasePath(const SnapFile& f, std::string_view line);
// Length of the branch part of a request key (0 without one).
size_t snapBranchLength(std::string_view key);

}  // namespace tolvan
