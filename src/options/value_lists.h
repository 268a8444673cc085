// Run-wide lists built from structured option values, with their counts.
#pragma once

#include <string>
#include <vector>

#include "base/run.h"

namespace tolvan {

struct OptionLists {
    std::vector<std::string> schItems;    // /Sch: items (case prefix, operator code 5 or 6)
    std::vector<std::string> xr1;         // /Xr1: name exclusions
    std::vector<std::string> xr2;         // /Xr2: CRC exclusions
    std::vector<std::string> crlp, crls;  // /Crlp:, /Crls: (snapshot mode)
    std::vector<std::string> wc;          // /Wc: global wildcards (at least one)
    std::vector<std::string> srd;         // /Srd: global date ranges
    int schItemWidth = 0;
    std::string crlpText, crlsText;  // processed /Crlp: and /Crls: values
};
// The run's OptionLists (base/run.h).
inline OptionLists& optLists() { return currentRun().optLists.get(); }

}  // namespace tolvan
