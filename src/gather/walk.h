// The directory walk: one request's directory, or its subtree within the
// depth limit and branch-skipping mode, listed in pre-order with every
// matching entry handed to admission.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gather/admission.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/request_state.h"

namespace tolvan {

// Sets up and runs one walk. Returns 0, or 1 when the walk must stop with a
// fatal error. foundCountCell counts directories listed only by their dot
// entry; walkCount receives the entries admitted by this walk.
int runWalk(long& foundCountCell, int literalQMode, int literalDotMode, int startLevel, int depthLimit, bool probe,
            const std::string& searchPath, long& walkCount, std::string_view typeLetters, std::string_view attrMaskText,
            RequestState& rs, int branchSkipMode);

// Full names admitted by the last probe walk (directory-probe mode).
extern std::vector<std::string> probeHits;

// Level of a path: the number of '\' after its root ("X:\" and
// "\\server\share\" are level 1).
int pathLevel(std::string_view path);
bool hasWildcard(std::string_view text);
// Splits after the last '\': directory (with the '\') and name.
void splitDirName(std::string_view path, std::string& dir, std::string& name);

// Listing flags from type letters (S O L F D B M; start value 0x0D).
enum : int {
    kWalkStart = 0x01,
    kWalkDescend = 0x02,
    kWalkDirs = 0x04,
    kWalkFiles = 0x08,
    kWalkNoRecord = 0x10,
    kWalkL = 0x40,
    kWalkNoDot = 0x80,
};
int listingFlags(std::string_view typeLetters);
// The 14-position mask from its text ('+' 1, '-' -1, '$' 2 and the group
// flag, else 0); only the first 14 characters count.
AttrMask attrMaskOf(std::string_view text, bool& groupFlag);

// Whether a subdirectory is entered (non-zero) and the traverse character
// its entries carry: '-', 'h', 's' or 'b'. Modes: 0 all, 2 skip hidden,
// 4 skip system, 6 skip both.
int branchTraverseChar(bool hidden, bool system, int branchSkipMode, char inherited, char& out);

// Working state of one walk, shared by every level of the recursion.
struct WalkContext {
    RequestState* cuft = nullptr;
    long walkCount = 0;
    std::string pattern;   // name pattern kept while descending
    std::string fullName;  // full name of the entry being visited
    std::string nameBuf;   // directory + name of the entry being visited
    uint32_t attrOut = 0;
    bool probe = false;
    int startLevel = 0;
    // Settings of the walk.
    long* foundCountCell = nullptr;
    int literalQ = 0, literalDot = 0;
    int depthLimit = 0;
    bool groupFlag = false;
    AttrMask mask;
    int branchSkip = 0;
    FileEntry entry;  // the fields of the entry being visited
};

// The directory's "." entry as saved during its listing.
struct DotSave {
    os::FileInfo rec;
    std::string fullName;
};

// One call for one search path; returns 0, or 1 to stop the walk.
// `dirRef` is the directory of the search path when the walk knows it (it
// descended into it), kNoDir for a typed start.
int walkDir(WalkContext& ctx, const std::string& searchPath, int flags, char traverse, os::DirRef dirRef);
// Visits one returned entry (dotState: 0 none seen, 1 saved, 2 admitting
// the saved one); `ref` is how the layer reaches it.
int visitEntry(WalkContext& ctx, const os::FileInfo& entry, std::string_view dir, int level, int& dotState,
               DotSave& save, char traverse, int flags, const os::EntryRef& ref);

}  // namespace tolvan
