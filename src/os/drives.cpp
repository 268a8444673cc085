// Drives: the drive table of tolvanDrives, current drive and directory,
// and the file-system facts of a drive's host directory.
#include "os/drives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// Starts from C on the host root, then lets each element add a drive or replace the one with its
// letter: "D=/data/;c=/srv" gives C=/srv and D=/data. The first malformed element ends the parsing
// and is returned; empty elements are skipped.
std::string parseDrives(std::vector<DriveMapping>& table) {
    table.clear();
    table.push_back({'C', "/"});
    const char* env = ::getenv("tolvanDrives");
    if (!env) return {};
    for (std::string_view el : splitAt(env, ';')) {
        if (el.empty()) continue;
        char letter = upperAscii(el[0]);
        if (el.size() < 3 || letter < 'A' || letter > 'Z' || el[1] != '=' || el[2] != '/') return std::string(el);
        std::string dir(el.substr(2));
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        auto it = std::find_if(table.begin(), table.end(), [&](const DriveMapping& d) { return d.letter == letter; });
        if (it != table.end())
            it->hostDir = dir;
        else
            table.push_back({letter, dir});
    }
    std::sort(table.begin(), table.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    return {};
}

// Takes 0 for the current drive and 1 to 26 for A to Z, so 3 gives 'C'. A letter without a mapping
// is refused like a number out of range, which is why callers dereference driveHostDir of the
// result without a test.
std::optional<char> driveLetter(int drive) {
    if (drive == 0) {
        int cur;
        uint32_t map;
        queryCurrentDisk(cur, map);
        drive = cur;
    }
    if (drive < 1 || drive > 26) return std::nullopt;
    char l = char('A' + drive - 1);
    if (!driveHostDir(l)) return std::nullopt;
    return l;
}

// Mount points in mountinfo write special characters as a backslash and three octal digits: "\040"
// becomes (0 << 6) | (4 << 3) | 0 = 32, a space. A backslash too near the end for three digits is
// copied as it stands.
std::string unescapeMount(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            r += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

// The mount table given in place of the real one.
std::optional<std::string>& mountTableOverride() {
    // Allocated once and never destroyed, so it stays usable while static objects are torn down.
    // Callers hold mountTableMu.
    static std::optional<std::string>* t = new std::optional<std::string>;
    return *t;
}

std::mutex& mountTableMu() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// The mount table text; false when it cannot be read.
bool readMountTable(std::string& text) {
    {
        // The text is copied under the lock because setMountTable may replace it at any time. An
        // override with empty text still counts as a table.
        std::lock_guard g(mountTableMu());
        if (mountTableOverride()) {
            text = *mountTableOverride();
            return true;
        }
    }
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fd);
    return true;
}

bool pathUnder(const std::string& path, const std::string& mount) {
    // The root needs its own case: for "/etc" the character after the prefix is 'e', not '/'.
    // Otherwise the prefix has to end at a component, so "/home" holds "/home/x" but not "/homes".
    if (mount == "/") return true;
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

std::optional<std::string> driveHostDir(char letter) {
    letter = upperAscii(letter);
    for (const auto& d : driveTable())
        if (d.letter == letter) return d.hostDir;
    return std::nullopt;
}

std::string hostCwd() {
    std::string buf(4096, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
        // Only a short buffer is worth another try; other failures, such as a removed working
        // directory, fall back to the root.
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Drive letter and components (program-side) of a host path.
void hostToDrive(std::string_view host, char& letter, std::vector<std::string>& comps) {
    letter = 'C';
    size_t best = 0;
    bool found = false;
    // The longest matching host directory wins. With C on "/" and D on "/srv/data", "/srv/data/x"
    // becomes D with component x, while "/srv/database" stays on C with srv and database. The root
    // counts as length 0, so a longer match beats it; when nothing matches, C and the whole path
    // are used.
    for (const auto& d : driveTable()) {
        const std::string& hd = d.hostDir;
        bool match = hd == "/"
                         ? !host.empty() && host[0] == '/'
                         : host.substr(0, hd.size()) == hd && (host.size() == hd.size() || host[hd.size()] == '/');
        size_t len = hd == "/" ? 0 : hd.size();
        if (match && (!found || len > best)) {
            best = len;
            letter = d.letter;
            found = true;
        }
    }
    comps.clear();
    for (std::string_view c : splitAt(host.substr(std::min(best, host.size())), '/'))
        if (!c.empty()) comps.push_back(hostToProgName(c));
}

// Current directory components of a drive (cwd for its own drive).
std::vector<std::string> currentComps(char letter) {
    // The process has one working directory, so a drive that does not hold it counts as being at
    // its root.
    char cl;
    std::vector<std::string> comps;
    hostToDrive(hostCwd(), cl, comps);
    if (cl == upperAscii(letter)) return comps;
    return {};
}

// ----- drives --------------------------------------------------------------------------

std::string loadDriveTable() {
    Layer& l = layer();
    std::lock_guard g(l.driveMu);
    std::string bad = parseDrives(l.drives);
    l.drivesLoaded = true;
    dropCache();
    return bad;
}

// The table is loaded once at start (and again only by loadDriveTable), so
// readers use it without copying.
const std::vector<DriveMapping>& driveTable() {
    Layer& l = layer();
    // The lock covers loading only; the returned reference outlives it, so loadDriveTable may run
    // only while no caller is still walking the table.
    std::lock_guard g(l.driveMu);
    if (!l.drivesLoaded) {
        parseDrives(l.drives);
        l.drivesLoaded = true;
    }
    return l.drives;
}

int queryCurrentDisk(int& drive, uint32_t& driveMap) {
    char letter;
    std::vector<std::string> comps;
    hostToDrive(hostCwd(), letter, comps);
    // C gives 3, and a table of C and D gives the map 0xC (bits 2 and 3).
    drive = letter - 'A' + 1;
    driveMap = 0;
    for (const auto& d : driveTable()) driveMap |= 1u << (d.letter - 'A');
    return kOk;
}

int queryCurrentDir(int drive, std::string& out) {
    auto l = driveLetter(drive);
    if (!l) return 15;
    out.clear();
    for (const auto& c : currentComps(*l)) {
        if (!out.empty()) out += '\\';
        out += c;
    }
    return kOk;
}

std::string mountTypeFor(std::string_view mountinfo, std::string_view hostPath) {
    std::string path(hostPath);
    size_t bestLen = 0;
    std::string best;
    bool found = false;
    size_t p = 0;
    while (p < mountinfo.size()) {
        size_t e = mountinfo.find('\n', p);
        if (e == std::string_view::npos) e = mountinfo.size();
        std::string_view line = mountinfo.substr(p, e - p);
        p = e + 1;
        std::vector<std::string_view> f;
        size_t q = 0;
        while (q < line.size()) {
            size_t sp = line.find(' ', q);
            if (sp == std::string_view::npos) sp = line.size();
            f.push_back(line.substr(q, sp - q));
            q = sp + 1;
        }
        // id parent dev root mountpoint options [optional...] - type source ...
        if (f.size() < 7) continue;
        // The optional fields vary in number, possibly none, so the separator is searched for from
        // index 6, the first place it can stand; the type is the field after it.
        auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
        if (dash == f.end() || dash + 1 == f.end()) continue;
        // Unescaped first, since hostPath is plain text and the length compared below has to be
        // the real one.
        std::string mp = unescapeMount(f[4]);
        // A later mount on the same point lies on top of the earlier one.
        if (pathUnder(path, mp) && (!found || mp.size() >= bestLen)) {
            found = true;
            bestLen = mp.size();
            best = std::string(*(dash + 1));
        }
    }
    return best;
}

int queryFsName(char letter, std::string& out) {
    auto dir = driveHostDir(letter);
    if (!dir) return 15;
    // The mount table lists resolved paths, so a host directory that is or passes through a link
    // has to be resolved before the comparison.
    char* real = ::realpath(dir->c_str(), nullptr);
    if (!real) return kNotReady;
    std::string path = real;
    ::free(real);
    std::string text;
    std::string type;
    if (readMountTable(text)) type = mountTypeFor(text, path);
    if (type.empty()) {
        // No mount entry covers it: the file system names its own type.
        struct statfs sf;
        if (::statfs(path.c_str(), &sf) != 0) return kNotReady;
        out = fsNameOfMagic((unsigned long)sf.f_type);
        return kOk;
    }
    out = toUpper(type);
    return kOk;
}

void setMountTable(std::optional<std::string> text) {
    std::lock_guard g(mountTableMu());
    mountTableOverride() = std::move(text);
}

std::string fsNameOfMagic(unsigned long magic) {
    struct Known {
        unsigned long magic;
        const char* name;
    };
    static const Known known[] = {
        {0xEF53, "EXT4"},         {0x58465342, "XFS"},      {0x9123683E, "BTRFS"}, {0x01021994, "TMPFS"},
        {0x858458F6, "RAMFS"},    {0x794C7630, "OVERLAY"},  {0x4D44, "VFAT"},      {0x2011BAB0, "EXFAT"},
        {0xF2F52010, "F2FS"},     {0x2FC12FC1, "ZFS"},      {0x5346544E, "NTFS"},  {0x6969, "NFS"},
        {0xFF534D42, "CIFS"},     {0xFE534D42, "SMB2"},     {0x517B, "SMB"},       {0x65735546, "FUSE"},
        {0x73717368, "SQUASHFS"}, {0x9660, "ISO9660"},      {0x15013346, "UDF"},   {0x3153464A, "JFS"},
        {0x52654973, "REISERFS"}, {0x9FA0, "PROC"},         {0x62656572, "SYSFS"}, {0x63677270, "CGROUP2"},
        {0x27E0EB, "CGROUP"},     {0x1CD1, "DEVPTS"},       {0x01161970, "GFS2"},  {0x00C36400, "CEPH"},
        {0x47504653, "GPFS"},     {0x6165676C, "PSTOREFS"},
    };
    // The mask drops the upper half that a sign-extended type number carries: 0xFFFFFFFF9123683E
    // still matches BTRFS.
    for (const Known& k : known)
        if (k.magic == (magic & 0xFFFFFFFFul)) return k.name;
    return "UNKNOWN";
}

int queryFsAllocation(int drive, FsAllocation& out) {
    auto l = driveLetter(drive);
    if (!l) return 15;
    struct statvfs sv;
    if (::statvfs(driveHostDir(*l)->c_str(), &sv) != 0) return 67;  // drive gone
    out.sectorsPerUnit = 1;
    // f_blocks and f_bavail count units of f_frsize, so that is the size reported, with one sector
    // per unit: size 4096 and 1000 blocks make 4096000 bytes. f_bsize stands in when f_frsize is
    // zero.
    out.bytesPerSector = uint32_t(sv.f_frsize ? sv.f_frsize : sv.f_bsize);
    out.totalUnits = sv.f_blocks;
    out.availableUnits = sv.f_bavail;
    return kOk;
}

int queryFsVolume(int drive, FsVolume& out) {
    auto l = driveLetter(drive);
    if (!l) return 15;
    struct statvfs sv;
    if (::statvfs(driveHostDir(*l)->c_str(), &sv) != 0) return 67;
    // Only the low 32 bits of the file system id fit the serial. The label is left empty.
    out.serial = uint32_t(sv.f_fsid & 0xFFFFFFFFu);
    out.label.clear();
    return kOk;
}

}  // namespace tolvan::os
