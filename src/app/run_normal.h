// The program entry's mode choice and the normal-mode run driver with its
// phases, the start-of-run system information and the end-of-run lines.
#pragma once

#include <string>

namespace tolvan {

// Program entry: resets the run, reads the system information, chooses the
// mode by the first argument, runs it and returns the exit status.
int programMain(int argc, char** argv);

// The normal run, phase by phase. Returns 0.
int runNormal(int argc, char** argv);

// Fills run.sys from the system.
void getSysInfo(int argc, char** argv);

// The version banner of /Vn: and the command-line echo lines of /Ve:
// (prefix "tolvan", or "tolvan /Sscm" in snapshot mode).
void versionBanner();
void echoLines(const char* prefix, int level);

// The /Pt: lines at the end of a run: for /Pt1, 3 and 4 an empty line (for
// 4 the begin and end times instead), then `totalLine`.
void timingLines(const std::string& totalLine);

// Priority step of the parse (/Py:), also sets the monitor's priority.
void applyPriority();

// Snapshot-compare and utility drivers.
int runSSc(int argc, char** argv);
int runUtil(int argc, char** argv);

}  // namespace tolvan
