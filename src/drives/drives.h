// Drives and file systems: drive lists for the drive symbolics, the
// file-system name of a drive, a drive's space figures, and the current
// directory.
#pragma once

#include <string>

namespace tolvan {

// kind 0: current drive and map only; 1: the six lists of not-skipped
// drives; 2: also the two "all" lists (written into `symbols`).
int buildDriveLists(int kind, int* currentDrive, unsigned* driveMap);
// File-system name of "%c:"; returns 0, -1 for "UNKNOWN", or the error code.
int driveFsName(bool strict, char letter, std::string& out);

struct DriveInfo {
    double freeBytes = 0, usedBytes = 0, totalBytes = 0, usedPct = 0, freePct = 0;
    long unitSize = 0;
    std::string label;
    std::string serial;  // "%04X:%04X"
};
// drive: 1 for A. Returns 0, or 1 after a TOLVAN171 warning.
int driveSpace(int drive, DriveInfo& out);

// The current directory ("X:\path\"), from the symbol table or the system.
std::string currentDirectory();

}  // namespace tolvan
