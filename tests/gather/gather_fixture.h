// State the gather tests start from.
#pragma once

#include "base/out_files.h"
#include "base/pools.h"
#include "gather/admission.h"
#include "options/options.h"
#include "records/found_list.h"
#include "records/gather_state.h"

namespace tolvan::test {

// Pools set up, the default option values, empty file-spec tables and found
// list, fresh gather globals and no preview records: each test starts in a
// fresh run, and a test that walks several times starts each walk so.
inline void resetGatherState() {
    setUpPools();
    loadDefaults(normalTable());
    resetFileSpecTables();
    found() = FoundState{};
    global() = GatherGlobals{};
    outFiles().previewDigit = '0';
}

}  // namespace tolvan::test
