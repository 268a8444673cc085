// The directory walk: one request's directory, or its subtree within the
// depth limit and branch-skipping mode, listed in pre-order with every
// matching entry handed to admission.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gather/request_state.h"

namespace tolvan {

// Sets up and runs one walk. Returns 0, or 1 when the walk must stop with a
// fatal error. foundCountCell counts directories listed only by their dot
// entry; walkCount receives the entries admitted by this walk.
int sCUFT(long& foundCountCell, int literalQMode, int literalDotMode, int startLevel, int depthLimit,
          bool probe, const std::string& searchPath, long& walkCount, std::string_view typeLetters,
          std::string_view attrMaskText, std::string_view attrChangeText, RequestState& rs,
          int branchSkipMode);

// Full names admitted by the last probe walk (directory-probe mode).
extern std::vector<std::string> probeHits;

// Level of a path: the number of '\' after its root.
int pathLevel(std::string_view path);
bool hasWildcard(std::string_view text);

}  // namespace tolvan
