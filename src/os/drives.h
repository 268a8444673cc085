// The drive table (C: is the host root, tolvanDrives adds drives), the
// current drive and directory, and the file-system facts of a drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::os {

// Drive table, sorted by letter. Letters are upper case; `C` is the host
// root unless tolvanDrives maps it elsewhere.
struct DriveMapping {
    char letter;
    std::string hostDir;
};
// Reads tolvanDrives. Returns an empty text, or the malformed element.
std::string loadDriveTable();
const std::vector<DriveMapping>& driveTable();

// Current drive number (1 = A) and the bit map of existing drives (bit 0 A).
int queryCurrentDisk(int& drive, uint32_t& driveMap);
// Current directory of a drive (1 = A, 0 = current) without drive and
// leading `\` ("" for the root). Returns 0 or 15 (invalid drive).
int queryCurrentDir(int drive, std::string& out);

// File-system name of the mount holding the drive's host directory,
// upper-cased. When no mount covers it (a chroot, a minimal container
// without /proc), the name comes from the file system's own type number.
// Returns 0, or 15 for an unmapped drive, 21 when the directory cannot be
// reached.
int queryFsName(char letter, std::string& out);
// The mount table queryFsName reads: /proc/self/mountinfo, or the text
// given here (tests: an empty text is a table without mounts). nullopt
// goes back to the real table.
void setMountTable(std::optional<std::string> text);
// File-system name of a type number (statfs f_type): EXT4 for the ext
// family, XFS, BTRFS, TMPFS, ... ; "UNKNOWN" for a number not known here.
std::string fsNameOfMagic(unsigned long magic);
// Type of the mount that holds a host path, from a /proc/self/mountinfo
// text: the longest mount point, the later of two on the same point. Empty
// when none holds it.
std::string mountTypeFor(std::string_view mountinfo, std::string_view hostPath);
struct FsAllocation {
    uint32_t sectorsPerUnit = 0;
    uint64_t totalUnits = 0;
    uint64_t availableUnits = 0;
    uint32_t bytesPerSector = 0;
};
// Drive 0 is the current one. Return 0, 15 for an unmapped drive, 67 when
// the drive's host directory is gone.
int queryFsAllocation(int drive, FsAllocation& out);
struct FsVolume {
    uint32_t serial = 0;
    std::string label;
};
int queryFsVolume(int drive, FsVolume& out);

}  // namespace tolvan::os
