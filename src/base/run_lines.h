// Lines that both run modes write: the version banner of /Vn:, the
// command-line echo of /Ve: and the /Pt: timing lines at the end.
#pragma once

#include <string>

namespace tolvan {

// The version banner of /Vn: and the command-line echo lines of /Ve:
// (prefix "tolvan", or "tolvan /Sscm" in snapshot mode).
void versionBanner();
void echoLines(const char* prefix, int level);

// The /Pt: lines at the end of a run: for /Pt1, 3 and 4 an empty line (for
// 4 the begin and end times instead), then `totalLine`.
void timingLines(const std::string& totalLine);

}  // namespace tolvan
