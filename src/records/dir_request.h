// Directory requests: one DirRequest per /Dir: element, with its own or
// inherited DORA settings and its evaluated date-range and wildcard lists.
#pragma once

#include <string>
#include <vector>

#include "base/run.h"

namespace tolvan {

// Marks of inherited settings: 0x01 before attrMask, subdirs, sizeRange and
// eaSizeRange; 0xFF before dateRanges, wildcards and the first node of an
// inherited list.
constexpr char kInheritMark = '\x01';
constexpr char kInheritListMark = '\xFF';

struct DirRequest {
    std::string spec;      // the element as written, after escapes
    std::string dirName;   // up to the first '/'
    std::string attrMask;  // each setting: inherited ones begin with 0x01
    std::string subdirs;
    std::string dateRanges;  // inherited ones begin with 0xFF
    std::string wildcards;
    std::string sizeRange;
    std::string eaSizeRange;
    std::vector<std::string> dateRangeList;
    std::vector<std::string> wildcardList;
    int wildcardCount = 0;
    int dateRangeCount = 0;
};
// The run's std::vector<DirRequest> (base/run.h).
inline std::vector<DirRequest>& dirRequests() { return currentRun().dirRequests.get(); }

}  // namespace tolvan
