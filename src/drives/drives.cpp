/*
 * Fills the drive lists in the symbol state and answers questions about one drive or the current
 * directory through the os layer. The list builder walks the letters of the drive map, gets each
 * file-system name from driveFsName, and sorts the drive into the local or the remote lists by
 * that name. The space and directory queries stand apart from the lists and leave the symbol state
 * unchanged.
 */
#include "drives/drives.h"

#include <string_view>

#include "base/messages.h"
#include "base/text.h"
#include "os/os.h"
#include "records/symbol_state.h"

namespace tolvan {

namespace {

constexpr std::string_view kLocalFsNames = "FAT HPFS JFS FAT32 NTFS";
constexpr const char* kLocalHostFsNames[] = {"EXT2", "EXT3",  "EXT4", "XFS", "BTRFS",  "TMPFS",
                                             "VFAT", "EXFAT", "F2FS", "ZFS", "OVERLAY"};

bool isLocalFs(const std::string& name) {
    if (kLocalFsNames.find(name) != std::string_view::npos) return true;
    for (const char* local : kLocalHostFsNames)
        if (name == local) return true;
    return false;
}

}  // namespace

// Both outputs are set before the return code is looked at, so a caller gets them on failure too,
// and either pointer may be null. With kind 0 or a failed query the lists keep their former
// contents.
int buildDriveLists(int kind, int* currentDrive, unsigned* driveMap) {
    int drive = 0;
    uint32_t map = 0;
    int rc = os::queryCurrentDisk(drive, map);
    if (currentDrive) *currentDrive = drive;
    if (driveMap) *driveMap = map;
    if (rc != 0 || kind == 0) return rc;

    SymbolState& s = symbols();
    s.drvRoots.clear();
    s.drvs.clear();
    s.lclDrvRoots.clear();
    s.lclDrvs.clear();
    s.rmtDrvRoots.clear();
    s.rmtDrvs.clear();
    if (kind == 2) {
        s.allDrvRoots.clear();
        s.allDrvs.clear();
    }
    const bool fromEnv = !s.envSkipDrvs.empty();
    // A skip list from the environment replaces the reserved one instead of adding to it. Upper
    // case is needed because the loop searches for 'C' to 'Z'.
    const std::string skip = toUpper(fromEnv ? s.envSkipDrvs : s.reserved.skipDrvs);
    const char* source = fromEnv ? "tolvanSkipDrvs" : "/$tolvanSkipDrvs$/";
    const bool tellSkips = skip.find('*') != std::string::npos;
    const std::string& startup = s.envStartup;

    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        // Bit 0 of the map is A, so 'C' tests bit 2. A and B are never listed.
        if ((map & (1u << (letter - 'A'))) == 0) continue;
        const bool skipped = skip.find(letter) != std::string::npos;
        // For kind 1 a skipped drive is passed over before its file system is queried. Kind 2 has
        // to query it, because its "all" lists include skipped drives.
        if (kind == 1 && skipped) {
            if (tellSkips) outLine("%s:%s ...skipping drive:%c", source, skip.c_str(), letter);
            continue;
        }
        std::string fsName;
        int code = driveFsName(false, letter, fsName);
        // A drive that fails goes into no list, not even the "all" ones. 'A' in the startup text
        // is tested first and so wins over 'S', which only silences the warning.
        if (code != 0) {
            if (startup.find('A') != std::string::npos)
                fatalMsg(125, "error obtaining info on Drive %c rc=%d, %s aborting", letter, code, fsName.c_str());
            if (startup.find('S') == std::string::npos)
                warnMsg(1, "TOLVAN125: error obtaining info on Drive %c rc=%d, %s continuing\n", letter, code,
                        fsName.c_str());
            continue;
        }
        if (kind == 2) {
            strAppendF(s.allDrvRoots, "%c:\\ ", letter);
            strAppendF(s.allDrvs, "%c: ", letter);
        }
        if (skipped) continue;
        strAppendF(s.drvRoots, "%c:\\ ", letter);
        strAppendF(s.drvs, "%c: ", letter);
        if (isLocalFs(fsName)) {
            strAppendF(s.lclDrvRoots, "%c:\\ ", letter);
            strAppendF(s.lclDrvs, "%c: ", letter);
        } else {
            strAppendF(s.rmtDrvRoots, "%c:\\ ", letter);
            strAppendF(s.rmtDrvs, "%c: ", letter);
        }
    }
    return rc;
}

int driveFsName(bool strict, char letter, std::string& out) {
    out.clear();
    std::string name;
    int rc = os::queryFsName(letter, name);
    if (rc != 0) {
        if (strict) fatalMsg(125, "please report, DQFA error: return code = %u\n", unsigned(rc));
        if (rc == os::kNotReady) out = "(deviceNotReady)";
        return rc;
    }
    // The strict flag has no effect here: an unknown type gives -1 and a descriptive text in out.
    if (iequals(name, "UNKNOWN")) {
        out = "(driveType='UNKNOWN')";
        return -1;
    }
    out = name;
    return 0;
}

int driveSpace(int drive, DriveInfo& out) {
    out = DriveInfo{};
    const char letter = char(64 + drive);
    os::FsVolume volume;
    int rc = os::queryFsVolume(drive, volume);
    if (rc != 0) {
        const char* reason = nullptr;
        switch (rc) {
        case 67: reason = "drive disconnected?"; break;
        case 53: reason = "Network path not found.  "; break;
        case 64: reason = "Network name deleted.    "; break;
        case 65: reason = "Access to network denied."; break;
        case 99: reason = "Device in use.           "; break;
        default: fatalMsg(126, "Please report 1DQFI error: return code = %u drive:%c\n", unsigned(rc), letter);
        }
        warnMsg(1, "TOLVAN171: error getting info for Drive:%c (rc=%d %s) continuing\n", letter, rc, reason);
        return 1;
    }
    out.label = volume.label;
    // The high and low 16 bits are shown apart: 0x12AB34CD becomes "12AB:34CD".
    out.serial = strf("%04X:%04X", unsigned(volume.serial >> 16) & 0xFFFFu, unsigned(volume.serial & 0xFFFFu));

    os::FsAllocation alloc;
    rc = os::queryFsAllocation(drive, alloc);
    if (rc != 0) fatalMsg(126, "please report 2DQFI error: return code = %u\n", unsigned(rc));
    out.unitSize = long(alloc.bytesPerSector) * long(alloc.sectorsPerUnit);
    // With 512-byte sectors, 8 per unit, 400 units and 100 available, a unit is 4096 bytes, free
    // is 409600, used 1228800 and total 1638400, which gives 75 % used and 25 % free.
    const double unit = double(out.unitSize);
    out.freeBytes = double(alloc.availableUnits) * unit;
    out.usedBytes = (double(alloc.totalUnits) - double(alloc.availableUnits)) * unit;
    out.totalBytes = double(alloc.totalUnits) * unit;
    // A file system without blocks (a pseudo file system) shows 0 %.
    if (out.totalBytes > 0) {
        out.usedPct = out.usedBytes / out.totalBytes * 100.0;
        out.freePct = out.freeBytes / out.totalBytes * 100.0;
    }
    return 0;
}

std::string currentDirectory() {
    if (!symbols().currentDir.empty()) return symbols().currentDir;
    int drive = 3;
    uint32_t map = 0;
    os::queryCurrentDisk(drive, map);
    std::string path;
    os::queryCurrentDir(0, path);
    // Drive 3 gives 'C'. A path of "dir" yields "C:\dir\" and an empty path "C:\", since the last
    // backslash is added only where it is missing.
    std::string out = strf("%c:\\", char('A' + drive - 1)) + path;
    if (out.back() != '\\') out += '\\';
    return out;
}

}  // namespace tolvan
