// Run-wide gathering state: the directory requests and their counts, the
// flags and texts that the reports read (multiRequest, anySubdirs, the
// short-hand codes, the drives used), the walk's progress values and the
// admission maxima.
#pragma once

#include <string>
#include <vector>

#include "records/request_state.h"
#include "base/run.h"

namespace tolvan {

struct GatherGlobals {
    // Directory requests (the raw element texts and their number).
    std::vector<std::string> DirHead;
    int nReq = 0;
    int reqCodeWidth = 0;  // base-62 digits of nReq plus one

    // Set by the gathering driver.
    bool multiRequest = false;
    bool anySubdirs = false;
    std::string firstShCode;                 // "%3s%c" of request 1's first wildcard
    std::vector<std::string> shorthandList;  // "sl> ++[%3s%c] %s" lines
    bool driveUsed[256] = {};
    bool driveUsed2[256] = {};
    long runEntryTotal = 0;  // entries admitted by earlier walks
    long knownNonUniq = 0;
    long emptyDirDots = 0;  // dot entries admitted only for empty dirs
    int schWarnTotal = 0, schMemWarnTotal = 0;
    bool noFilesSeen = false, invalidSpecSeen = false, nonUniqueSeen = false;
    RequestState cuft;  // the request and wildcard being gathered

    // Walk progress (written under the run mutex).
    int maxLevelSeen = 0;
    std::string maxLevelPath;
    long recFindFile = 0;
    std::string activityText;

    // Admission.
    long entriesFound = 0;
    long noReadCount = 0;
    int maxDirLen = 0, maxNameLen = 0, maxPathLen = 0;
    std::string maxDirText, maxNameText, maxPathText;
    bool pfRequestFlag = false;
    char pfRequestChar = '1';
};
// The run's GatherGlobals (base/run.h).
inline GatherGlobals& global() { return currentRun().gathering.get(); }

}  // namespace tolvan
