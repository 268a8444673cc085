// The closing notes of the help listings, as both the help routines and the
// program print them.
#pragma once

#include <string>
#include <vector>

namespace tolvan::test {

// The notes that end the normal help.
inline const std::vector<std::string> kNormalHelpNotes = {
    " **** Environment variables of interest: ****",
    "   tolvanTmp    ;used for scratch space for option /Ecrc:y if /Tdir: isn't set",
    "   tolvanDefArgs;used for your default options preferences",
    "   tolvanCfg    ;used for your powerful symbolic user definable strings",
    "   tolvanMem    ;used for general memory Limit in MegaBytes",
    "   tolvanSchMem ;used for /Sch:   memory Limit in MegaBytes",
    "   tolvanSymProcessing; '=Show' to show Symbolic processing",
    "",
    " **** default /Lxlo:QIXDTHAZBSCUPNLRFMY (Layout of horizontal fields)  ****",
    "desc:  sp ind ### dat tim  hs att esz ecr siz fcr  uq sch  fn  dl  rn fil '\\'",
    " opt: Lfq Lfi Lfx Lfd Lft Lfh Lfa Lfz Lfb Lfs Lfc Lfu Lfp Lfn Lfl Lfr Lff Lfm",
    "sets:  10  10  7   6   3   9   9   5   2   5   2   2   2   7   4   8   7   3",
};

// The notes that end the snapshot help, from the empty line before them.
inline const std::vector<std::string> kSnapshotHelpNotes = {
    "",
    " **** Environment variables of interest: ****",
    " tolvanDefArgsSscm  ;used for your default /Sscm options preferences",
    " tolvanCfg          ;used for your powerful symbolic user definable strings",
    " tolvanSymProcessing; '=Show' to show Symbolic processing",
    " **** default /Lxlo:XDTSPCZBAURNHFMY (Layout of horizontal fields)  ****",
    " desc: ### dat tim siz chg fcr esz ecr att  uq rn  fn   hs fil '\\'",
    "  opt: Lfx Lfd Lft Lfs Lfp Lfc Lfz Lfb Lfa Lfu Lfr Lfn Lfh Lff Lfm",
    " sets:  7   2   2   2   4   2   2   2   5   2   2   2   3   3   3",
};

}  // namespace tolvan::test
