// Placeholder until drives are written.
#include "gather/drives.h"

namespace tolvan {
int buildDriveLists(int, int*, unsigned*) { return 0; }
int driveFsName(bool, char, std::string& out) {
    out.clear();
    return 0;
}
int driveSpace(int, DriveInfo& out) {
    out = DriveInfo{};
    return 0;
}
}  // namespace tolvan
