// /List: requests: one ListRequest per report, with its own settings, as
// the list-request parser leaves them.
#pragma once

#include <string>
#include <vector>

#include "base/run.h"

namespace tolvan {

struct ListRequest {
    std::string text;            // the request as written
    std::string miscFlags;       // /Lxmf:
    std::string topLevel;        // /Lxtl:
    std::string commas;          // /Lxcs:
    std::string kTrip;           // /Lxkt:
    std::string layout;          // /Lxlo:
    std::string reqSummaryType;  // /Lxrst:
    std::string primaryOrder;    // /Lxpo: (upper case)
    std::string order;           // /o
    std::string fields;          // field-settings string
    std::string begTitle, endTitle;
    std::string uniqFiles;  // /Lxuf:
    std::string uniqAttrs;  // /Lxufao:
    // Snapshot mode.
    std::string uniqType, compareFields, deltaDir, deltaSize, deltaPct, visibleFilter, prevChange, ignoredAttrs, xxbo,
        xxco, xxso, xxzo;
};
// The run's std::vector<ListRequest> (base/run.h).
inline std::vector<ListRequest>& listRequests() { return currentRun().listRequests.get(); }

}  // namespace tolvan
