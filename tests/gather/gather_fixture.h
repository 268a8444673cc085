// State the gather tests start from.
#pragma once

#include "gather/admission.h"
#include "gather/found_list.h"
#include "gather/gather_state.h"
#include "options/options.h"
#include "run/out_files.h"
#include "run/pools.h"

namespace tolvan::test {

// Pools set up, the default option values, empty file-spec tables and found
// list, fresh gather globals and no preview records.
inline void resetGatherState() {
    setUpPools();
    loadDefaults(normalTable());
    resetFileSpecTables();
    found = FoundState{};
    global = GatherGlobals{};
    outFiles.previewDigit = '0';
}

}  // namespace tolvan::test
