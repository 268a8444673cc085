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
#include "base/run.h"

namespace tolvan {

// One walk: where it starts, how deep it goes, what it lists.
struct WalkRequest {
    std::string searchPath;        // program path with its wildcard part
    int startLevel = 0;            // path level of the start directory
    int depthLimit = 99999;        // the deepest level the walk enters
    bool probe = false;            // only find directory names (probeHits); nothing is admitted
    int literalQMode = 0;          // a '?' of the path is taken as typed
    int literalDotMode = 0;        // a '.' of the path is taken as typed
    std::string_view typeLetters;  // what is listed, and whether the walk descends
    std::string attrMaskText;      // the attribute mask of the request
    int branchSkipMode = 0;        // 2: hidden branches are not entered, 4: system ones
};
// What one walk gave.
struct WalkResult {
    int status = 0;         // 1 when the walk had to stop with a fatal error
    long admitted = 0;      // entries admitted by this walk
    long emptyDirDots = 0;  // directories listed only by their dot entry
};
// Sets up and runs one walk for the request's state.
WalkResult runWalk(const WalkRequest& w, RequestState& rs);

// Full names admitted by the last probe walk (directory-probe mode).
// The run's std::vector<std::string> (base/run.h).
inline std::vector<std::string>& probeHits() { return currentRun().probeHits.get(); }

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

// The directory a listing walks through, as each of its entries sees it:
// its path, level, inherited traverse mark and listing flags, and its dot
// entry, kept until the directory's end.
struct DirVisit {
    std::string_view dir;  // program path ending in '\'
    int level = 0;
    char traverse = '-';
    int flags = 0;
    int dotState = 0;  // 0 no dot yet, 1 its facts kept, 2 written at the end
    DotSave save;
};

// One call for one search path; returns 0, or 1 to stop the walk.
// `dirRef` is the directory of the search path when the walk knows it (it
// descended into it), kNoDir for a typed start.
int walkDir(WalkContext& ctx, const std::string& searchPath, int flags, char traverse, os::DirRef dirRef);
// Visits one returned entry (dotState: 0 none seen, 1 saved, 2 admitting
// the saved one); `ref` is how the layer reaches it.
int visitEntry(WalkContext& ctx, DirVisit& visit, const os::FileInfo& entry, const os::EntryRef& ref);

}  // namespace tolvan
