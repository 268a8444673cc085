// What the CRC pass's tests share: the settings of a plain run that sums
// file data only, and the file CRC column of an entry.
#pragma once

#include <string>

#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/options.h"
#include "options/value_lists.h"
#include "records/found_list.h"

namespace tolvan::test {

// A yes/no option set as the parser leaves it (value and second slot).
inline void setYesNo(Opt o, bool yes) {
    optSlot(o) = yes ? "y" : "n";
    secondSlot(o) = yes ? "Y" : "N";
}

// File CRCs on, EA CRCs off, every size, no exclusions, no traces, the
// regular priority class and a fresh CRC state.
inline void plainCrcRun() {
    setYesNo(Opt::Fcrc, true);
    setYesNo(Opt::Ecrc, false);
    optSlot(Opt::Src) = "ALL";
    secondSlot(Opt::Src) = "ALL";
    optSlot(Opt::Mf2) = "";
    optionValues().mfFlags = "BCZYXR2";
    optLists().xr2.clear();
    run().debugTrace = 0;
    run().sys.reqPriorityClass = 2;
    crcState() = CrcState{};
}

inline std::string fileCrcOf(const FileEntry& e) { return trimSpaces('B', fileCrcText(e).view()); }

}  // namespace tolvan::test
