// Directory requests: the /Dir: value turned into one DirRequest per
// element with its own or inherited DORA settings, the validators of the
// DORA value forms, the resolution of a start path, and a few
// small path and text routines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// Marks of inherited settings: 0x01 before attrMask, subdirs, sizeRange and
// eaSizeRange; 0xFF before dateRanges, wildcards and the first node of an
// inherited list.
constexpr char kInheritMark = '\x01';
constexpr char kInheritListMark = '\xFF';

struct DirRequest {
    std::string spec;         // the element as written, after escapes
    std::string dirName;      // up to the first '/'
    std::string attrMask;     // each setting: inherited ones begin with 0x01
    std::string subdirs;
    std::string dateRanges;   // inherited ones begin with 0xFF
    std::string wildcards;
    std::string sizeRange;
    std::string eaSizeRange;
    std::vector<std::string> dateRangeList;
    std::vector<std::string> wildcardList;
    int wildcardCount = 0;
    int dateRangeCount = 0;
};
extern std::vector<DirRequest> dirRequests;

// Builds global.DirHead, nReq, the request-code width and dirRequests.
void processDir();

// Resolves a start path: a status character (' ' directory,
// '?' names inside a directory, '*' invalid) followed by the path or reason.
std::string resolveStartSpec(std::string_view spec);

// Size-range check: mode 2 file sizes, 1 EA sizes. Returns the normalised
// range or an error text beginning with '*'.
std::string checkSizeRange(std::string_view text, int mode);
// "OFF", "N,lo,hi" or a plain size range.
std::string checkCountSizeRange(std::string_view text, int mode);
// Validates an upper-cased /s value; ends the run with message 110.
std::string checkSubdirValue(std::string_view optionName, std::string_view value);

// After trimming trailing blanks: 'D' the drive part up to and including
// the first ':'; 'N' the name after the last '\' (else after the last ':',
// else all); 'P' the directory part after the first ':' up to and
// including the last '\'. Any other mode gives "".
std::string splitPathPart(char mode, std::string_view path);
// Removes every blank (the text must be shorter than 2050 characters).
void rmSpaces(std::string& text);
// Removes every occurrence of c.
void removeChar(std::string& text, char c);

// The current directory ("X:\path\"), from the symbol table or the system.
std::string currentDirectory();

}  // namespace tolvan
