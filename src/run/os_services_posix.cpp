// Linux implementation of the system layer: paths and drives, directory
// search, path information, attributes, extended attributes, times, streams,
// process facts, the console, memory ranges, child processes, the named
// pipe and threads with their own stack size.
#include "run/os_services.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstring>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "run/text.h"

// Maps drive-letter paths with backslashes onto host paths and serves file, process, pipe and
// thread requests through Linux calls, reporting failures as small integer codes. A path goes
// through parseProg, which splits it, and resolveParsed, which matches its components to stored
// names without regard to case by means of sorted directory listings. A few recent listings are
// shared under a mutex by searches and path queries, so operations that change a tree resolve the
// path first and drop the cache afterwards. Pipes enter their socket paths in fixed slots, which
// exit and signal handlers walk to unlink the sockets.
extern char** environ;

namespace tolvan::os {

namespace {

// Holds the settable attribute bits as hexadecimal text with a 0x prefix; setAttributes writes it
// and xattrFacts reads it back. It is left out of the EA sizes and the EA image, since it carries
// attributes and not EA data.
constexpr const char* kDosAttrName = "user.DOSATTRIB";

// Original-style code of a failed system call.
int codeOf(int err) {
    // Several errno values share one code, so the result cannot be turned back into errno. Callers
    // that need a finer distinction, such as pipeCodeOf or queryPathInfo with ENOENT, test errno
    // before they come here.
    switch (err) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: return kAccessDenied;
    case EBUSY: case ETXTBSY: return 32;   // sharing violation
    case EEXIST: return 80;                // file exists
    case ENOSPC: case EDQUOT: return 112;  // disk full
    case ENOMEM: return 8;
    case EINVAL: return kInvalidParameter;
    default: return 31;                    // general failure
    }
}


// Host name <-> program-side component: `\` in host names shows as `/`.
std::string hostToProgName(std::string_view h) {
    // The backslash separates components on the program side, so a host name containing one would
    // read as two components. A slash cannot occur in a host name, which makes it a free
    // substitute: a\b shows as a/b, and progToHostName turns it back.
    std::string r(h);
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
}
std::string progToHostName(std::string_view p) {
    std::string r(p);
    std::replace(r.begin(), r.end(), '/', '\\');
    return r;
}

// Directory order: byte compare of the upper-cased names, then the raw
// names so that names differing only in case keep one order.
bool dirOrderLess(std::string_view ua, std::string_view a, std::string_view ub, std::string_view b) {
    int c = ua.compare(ub);
    return c != 0 ? c < 0 : a < b;
}

// One entry of a read directory, its metadata computed when first needed.
// The names point into the listing's name store (each zero-terminated).
struct ListedEntry {
    std::string_view host;    // name as stored
    // Views the same bytes as host unless the stored name contains a backslash.
    std::string_view prog;    // program-side spelling
    std::string_view upper;   // upper-cased program-side name (sort key)
    // Set before the first attempt, so an entry whose statx failed is not tried again while this
    // listing lives; infoOk then stays false and findNext passes over the entry.
    bool infoDone = false;
    bool infoOk = false;
    FileInfo info;            // all but the name
};

// A directory read once: sorted entries, `.` and `..` first.
struct Listing {
    std::string key;       // upper-cased program path of the directory
    std::string progDir;   // program path as stored ("C:" for a root)
    std::string hostDir;   // host path ("/" for the root)
    // Stays open as long as the listing, so that computeEntry can ask about entries by bare name.
    // A search that holds the listing keeps it open even after the cache has let it go.
    int dirfd = -1;
    bool stable = false;   // may be reused by a later search
    // Together with the device numbers and both time stamps this describes the directory state
    // that was read; sameDir compares it with a new statx.
    uint64_t ino = 0;
    uint32_t devMajor = 0, devMinor = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    // Must not change once the entries are made, because they hold views into its buffer.
    std::string names;        // every entry's names, one allocation
    std::vector<ListedEntry> entries;
    ~Listing() {
        if (dirfd >= 0) ::close(dirfd);
    }
};

// The layer's run-wide record.
struct Layer {
    // Taken before cacheMu where both are needed, as in loadDriveTable; the opposite order could
    // deadlock.
    std::mutex driveMu;
    bool drivesLoaded = false;
    std::vector<DriveMapping> drives;

    std::mutex cacheMu;
    // Holds at most four listings. A hit does not move a listing to the end, so the one dropped is
    // the one read longest ago.
    std::vector<std::shared_ptr<Listing>> cache;   // most recent last

    // The directory text of the last full name answered from a listing, so
    // that the names of one directory are not parsed and mapped again and
    // again. Valid while that listing is still in the cache.
    std::string lastDirText;
    // Checked by pointer against the cache before use, because a newer read of the same directory
    // replaces the cached listing while this pointer still holds the old one.
    std::shared_ptr<Listing> lastDirListing;
    size_t lastDirIndex = 0;   // entry found last: the walk asks in order

    std::mutex streamMu;
    // Raw pointers, valid because a stream enters itself in its constructor and leaves in its
    // destructor.
    std::set<OutStream*> streams;

    // Turns false at the first refusal and is not set again. Relaxed order is enough, since no
    // other data depend on it and a thread that still sees true just makes one more failing call.
    std::atomic<bool> xattrAt{true};   // the *xattrat calls are available
};

// Priority level of the calling thread, as last set (0 to 31).
int& threadLevel() {
    // Recorded here and not in the kernel: setThreadPriority moves it, and callerRank and
    // systemFacts read it. A new thread starts at 0.
    thread_local int level = 0;
    return level;
}

Layer& layer() {
    // Not destroyed at exit, so static streams and exit handlers can still use the mutexes and the
    // stream set late in the shutdown.
    static Layer* l = new Layer();   // lives until the process ends
    return *l;
}

// Console descriptor for the Ctrl-C handler, opened before it is installed.
volatile sig_atomic_t ctrlCFd = 2;

// Removes the sockets of the open pipes (async-signal-safe).
void removePipeSockets();
// The same for good at the end of the process: no pipe is made after it.
void endPipes();

// Empties the cache and the full-name shortcut. Searches in progress keep their own reference to a
// listing and go on with the entries already read. Callers resolve their path before this, since
// resolving may itself put a listing into the cache that the coming change would make stale.
void dropCache() {
    std::lock_guard g(layer().cacheMu);
    layer().cache.clear();
    layer().lastDirListing.reset();
}

// ----- drives -------------------------------------------------------------

std::string parseDrives(std::vector<DriveMapping>& table) {
    table.clear();
    // C stands for the host root unless the variable names another directory for it, so the table
    // has at least one drive whatever the variable holds.
    table.push_back({'C', "/"});
    const char* env = ::getenv("tolvanDrives");
    if (!env) return {};
    for (std::string_view el : splitAt(env, ';')) {
        if (el.empty()) continue;
        char letter = upperAscii(el[0]);
        // The shortest valid element is D=/ with three characters, and the size is tested first so
        // that the later indexes exist. A malformed element ends the parsing and is handed back as
        // text for the caller to report.
        if (el.size() < 3 || letter < 'A' || letter > 'Z' || el[1] != '=' || el[2] != '/')
            return std::string(el);
        // Trailing slashes go, so that D=/data/ and D=/data give the same directory and
        // hostToDrive can test for a slash right after the prefix. A lone / is kept.
        std::string dir(el.substr(2));
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const DriveMapping& d) { return d.letter == letter; });
        // A letter named twice keeps its last directory, which is also how C= replaces the
        // built-in root.
        if (it != table.end()) it->hostDir = dir;
        else table.push_back({letter, dir});
    }
    std::sort(table.begin(), table.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    return {};
}

std::optional<std::string> driveHostDir(char letter) {
    letter = upperAscii(letter);
    for (const auto& d : driveTable())
        if (d.letter == letter) return d.hostDir;
    return std::nullopt;
}

std::string hostCwd() {
    std::string buf(4096, '\0');
    // getcwd reports ERANGE when the buffer is too small, so the buffer doubles from 4096 until
    // the path fits. Other failures, such as a removed directory, count as the root.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Drive letter and components (program-side) of a host path.
void hostToDrive(std::string_view host, char& letter, std::vector<std::string>& comps) {
    // The longest matching directory wins. With C on / and D on /data, /data/x gives D and {x},
    // while /database stays on C with {database}, because the character after the prefix must be a
    // slash or the end.
    letter = 'C';
    size_t best = 0;
    bool found = false;
    for (const auto& d : driveTable()) {
        const std::string& hd = d.hostDir;
        bool match = hd == "/" ? !host.empty() && host[0] == '/'
                               : host.substr(0, hd.size()) == hd &&
                                     (host.size() == hd.size() || host[hd.size()] == '/');
        // The root counts as length 0, so a longer match beats it and the cut below leaves the
        // whole path to be split.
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

// ----- program paths --------------------------------------------------------

struct ProgPath {
    // When this or badDrive is set, parsing stopped there and the components are empty; callers
    // test both before they resolve.
    bool unc = false;
    bool badDrive = false;
    char letter = 'C';
    std::vector<std::string> comps;   // lexically resolved, as typed
};

std::vector<std::string> splitProg(std::string_view s) {
    std::vector<std::string> r;
    for (std::string_view c : splitAt(s, '\\')) r.emplace_back(c);
    return r;
}

void pushComps(std::vector<std::string>& out, const std::vector<std::string>& parts) {
    for (const auto& c : parts) {
        // Works on the text alone: a .. removes the component typed before it and has no effect at
        // the root. Repeated backslashes leave empty parts, which are skipped. C:\a\..\..\b
        // therefore gives {b}.
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(c);
    }
}

// Current directory components of a drive (cwd for its own drive).
std::vector<std::string> currentComps(char letter) {
    char cl;
    std::vector<std::string> comps;
    hostToDrive(hostCwd(), cl, comps);
    // Linux has one working directory for the process, so another drive has no remembered
    // directory of its own and counts as being at its root.
    if (cl == upperAscii(letter)) return comps;
    return {};
}

ProgPath parseProg(std::string_view path) {
    ProgPath r;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        r.unc = true;
        return r;
    }
    // Without a drive, the one holding the working directory is used. The rest counts from the
    // root when it begins with a backslash, otherwise from the drive's current directory: with the
    // host in /home/u on C, ..\x gives {home, x}, \x gives {x}, and C: alone gives {home, u}.
    std::string_view rest = path;
    bool haveDrive = path.size() >= 2 && path[1] == ':';
    if (haveDrive) {
        char l = upperAscii(path[0]);
        // The letter must be in the table here, because resolveParsed dereferences the result of
        // driveHostDir without a test.
        if (l < 'A' || l > 'Z' || !driveHostDir(l)) {
            r.badDrive = true;
            return r;
        }
        r.letter = l;
        rest = path.substr(2);
    } else {
        std::vector<std::string> c;
        hostToDrive(hostCwd(), r.letter, c);
    }
    if (rest.empty() || rest[0] != '\\') r.comps = currentComps(r.letter);
    pushComps(r.comps, splitProg(rest));
    return r;
}

// Upper-casing makes spellings that differ in case share one listing. For {usr, Lib} on C, n = 1
// gives C:\USR and n = 0 gives C: alone.
std::string keyOf(char letter, const std::vector<std::string>& comps, size_t n) {
    std::string k(1, letter);
    k += ':';
    for (size_t i = 0; i < n; ++i) {
        k += '\\';
        k += toUpper(comps[i]);
    }
    return k;
}


// The listing found is not compared with the disk here; listingOf does that with sameDir, while
// resolveParsed and queryFullName go by the listing's stable mark.
std::shared_ptr<Listing> cachedListing(const std::string& key) {
    Layer& l = layer();
    std::lock_guard g(l.cacheMu);
    for (auto it = l.cache.rbegin(); it != l.cache.rend(); ++it)
        if ((*it)->key == key) return *it;
    return nullptr;
}

// Index of the entry of a listing named `name` (program-side): exact first,
// then the first equal without regard to case. -1 when absent.
long findInListing(const Listing& li, std::string_view name) {
    // Compares a stored upper-cased name with `name` upper-cased on the fly.
    auto cmp = [](std::string_view upper, std::string_view n) {
        // Compares unsigned bytes, the order in which the listing was sorted by
        // string_view::compare. A signed comparison would misplace names with bytes above 127 and
        // break the binary search.
        size_t k = std::min(upper.size(), n.size());
        for (size_t i = 0; i < k; ++i) {
            unsigned char a = static_cast<unsigned char>(upper[i]);
            unsigned char b = static_cast<unsigned char>(upperAscii(n[i]));
            if (a != b) return a < b ? -1 : 1;
        }
        return upper.size() == n.size() ? 0 : upper.size() < n.size() ? -1 : 1;
    };
    // Skips . and .., which stand in front outside the sorted order. readListing puts both in, so
    // begin() + 2 is in range even for an empty directory.
    auto lo = std::lower_bound(li.entries.begin() + 2, li.entries.end(), name,
                               [&](const ListedEntry& e, std::string_view k) { return cmp(e.upper, k) < 0; });
    // Names that differ in case lie side by side, ordered by their raw bytes. With README and
    // Readme stored, a search for Readme returns that one, and readme returns README, the first of
    // the run.
    long first = -1;
    for (auto it = lo; it != li.entries.end() && cmp(it->upper, name) == 0; ++it) {
        if (it->prog == name) return long(it - li.entries.begin());
        if (first < 0) first = long(it - li.entries.begin());
    }
    return first;
}

int listingOf(const std::string& key, const std::string& hostDir, const std::string& progDir,
              std::shared_ptr<Listing>& out);

// Looks one name (program-side) up in a host directory: exact first, then
// the first entry in directory order equal without regard to case. Returns
// the stored host name or nullopt.
std::optional<std::string> lookupName(const std::string& key, const std::string& hostDir,
                                      const std::string& progDir, const std::string& progName) {
    std::string name = progToHostName(progName);
    std::string full = hostDir == "/" ? "/" + name : hostDir + "/" + name;
    struct stat st;
    // An exact name is answered by one lstat without reading the directory. lstat and not stat, so
    // that a link whose target is gone still counts as an existing name.
    if (::lstat(full.c_str(), &st) == 0) return name;
    std::shared_ptr<Listing> li;
    // A directory that cannot be read is treated like one that lacks the name.
    if (listingOf(key, hostDir, progDir, li) != kOk) return std::nullopt;
    long idx = findInListing(*li, progName);
    if (idx < 0) return std::nullopt;
    return std::string(li->entries[size_t(idx)].host);
}

struct Resolved {
    std::string host;
    std::string prog;   // program path as stored ("C:" + "\comp"...); root is "C:\"
    // True when a component other than the last was not found; queryPathInfo then reports a
    // missing path instead of a missing file.
    bool parentMissing = false;
};

// Resolves parsed components against the disk.
Resolved resolveParsed(const ProgPath& pp) {
    Resolved r;
    std::string host = *driveHostDir(pp.letter);
    std::string prog(1, pp.letter);
    prog += ':';
    size_t n = pp.comps.size();
    size_t startAt = 0;
    // A listed directory answers for its own entries without system calls.
    if (n >= 1) {
        if (auto li = cachedListing(keyOf(pp.letter, pp.comps, n - 1))) {
            host = li->hostDir;
            prog = li->progDir;
            startAt = n - 1;
            long idx = findInListing(*li, pp.comps[n - 1]);
            // A fresh listing may miss a newer exact name: then only an exact
            // hit answers.
            if (idx >= 0 && (li->stable || li->entries[size_t(idx)].prog == pp.comps[n - 1])) {
                const ListedEntry& e = li->entries[size_t(idx)];
                r.host = host;
                if (host != "/") r.host += '/';
                r.host += e.host;
                r.prog = prog;
                r.prog += '\\';
                r.prog += e.prog;
                return r;
            }
        }
    }
    bool exists = true;
    // Once a component is missing, the rest are not looked up and are appended as typed, so the
    // result still serves as the path of a file about to be created. For {a, b, c} with b missing,
    // i = 1 sets parentMissing; with c alone missing it stays false.
    for (size_t i = startAt; i < n; ++i) {
        std::string hname = progToHostName(pp.comps[i]);
        std::optional<std::string> stored;
        if (exists) stored = lookupName(keyOf(pp.letter, pp.comps, i), host, prog, pp.comps[i]);
        if (!stored) {
            if (i + 1 < n) r.parentMissing = true;
            exists = false;
            stored = hname;
        }
        host = host == "/" ? "/" + *stored : host + "/" + *stored;
        prog += "\\" + hostToProgName(*stored);
    }
    if (n == 0) prog += "\\";
    r.host = host;
    r.prog = prog;
    return r;
}

// ----- entry information ------------------------------------------------------

struct XattrFacts {
    // Set for a value that begins with 0x. fillInfo then takes the attribute bits from it and
    // ignores the leading dot and the mode bits.
    bool hasDosAttr = false;
    uint32_t dosAttr = 0;
    // Starts at 4 for the length word in front of the image that eaImageOf builds.
    uint32_t imageSize = 4;   // S
    bool any = false;
};

// Where the xattrs of an entry are read: a name relative to an open
// directory (or an absolute path with AT_FDCWD), so that a walk does not make
// the kernel resolve the whole path again for every entry.
struct XattrTarget {
    int dirfd = AT_FDCWD;
    const char* name = "";          // relative to dirfd; "" is the directory itself
    const std::string* dirPath = nullptr;   // host path of dirfd, for the path forms
    bool follow = false;            // follow a final symbolic link
    // For kernels without the descriptor calls. With AT_FDCWD the name is already the full path;
    // otherwise it is joined to dirPath, which must then be set.
    std::string pathForm() const {
        if (dirfd == AT_FDCWD) return name;
        std::string p = *dirPath;
        if (*name == '\0') return p;
        if (p != "/") p += '/';
        p += name;
        return p;
    }
};

// The *xattrat system calls (Linux 6.13) take a directory descriptor. Older
// kernels answer ENOSYS (a seccomp filter may answer EPERM) once; the path
// forms are used from then on.
#ifndef __NR_getxattrat
#define __NR_getxattrat 464
#endif
#ifndef __NR_listxattrat
#define __NR_listxattrat 465
#endif
// Argument block of getxattrat: the buffer address as 64 bits, its size, and flags, which stay 0
// here. The kernel is told the block's size, so the layout must stay at 8 + 4 + 4 = 16 bytes.
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

unsigned atFlags(const XattrTarget& t) {
    // An empty name needs AT_EMPTY_PATH for the kernel to act on the descriptor itself instead of
    // failing with ENOENT.
    return (t.follow ? 0u : unsigned(AT_SYMLINK_NOFOLLOW)) | (*t.name == '\0' ? unsigned(AT_EMPTY_PATH) : 0u);
}

ssize_t xattrList(const XattrTarget& t, char* buf, size_t size);
ssize_t xattrGet(const XattrTarget& t, const char* attr, void* buf, size_t size);

// Reads the xattr names (and what the attributes and EA sizes need) of an
// entry, following a final link only when the target says so.
XattrFacts xattrFacts(const XattrTarget& t) {
    XattrFacts f;
    char small[1024];
    std::string big;
    const char* names = small;
    // A list of up to 1024 bytes needs one call. A longer one gives ERANGE; then the size is asked
    // for and a heap buffer of that size is filled. A failure after that, such as a list that grew
    // in between, gives the facts of an entry without attributes.
    ssize_t len = xattrList(t, small, sizeof small);
    if (len < 0 && errno == ERANGE) {
        len = xattrList(t, nullptr, 0);
        if (len <= 0) return f;
        big.assign(size_t(len), '\0');
        len = xattrList(t, big.data(), big.size());
        names = big.data();
    }
    if (len <= 0) return f;
    size_t p = 0, total = size_t(len);
    // The list is a run of zero-terminated names; strnlen keeps the scan inside the bytes
    // returned.
    while (p < total) {
        const char* nm = names + p;
        size_t nl = strnlen(nm, total - p);
        p += nl + 1;
        if (nl < 5 || std::strncmp(nm, "user.", 5) != 0) continue;
        std::string attr(nm, nl);
        if (attr == kDosAttrName) {
            char v[64];
            // One byte is held back for the terminator that strtoul needs. A value longer than 63
            // bytes fails with ERANGE, and the attributes are then derived as if none were stored.
            ssize_t vl = xattrGet(t, attr.c_str(), v, sizeof v - 1);
            if (vl >= 2) {
                v[vl] = '\0';
                if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
                    f.hasDosAttr = true;
                    f.dosAttr = uint32_t(std::strtoul(v + 2, nullptr, 16));
                }
            }
            continue;
        }
        ssize_t vl = xattrGet(t, attr.c_str(), nullptr, 0);
        if (vl < 0) continue;
        f.any = true;
        // Mirrors the record that eaImageOf writes. For user.ab with a 3-byte value nl is 7, so 5
        // + 2 + 3 = 10 is added and the image size goes from 4 to 14.
        f.imageSize += uint32_t(5 + (nl - 5) + size_t(vl));
    }
    return f;
}

// Gives the byte count, or -1 with errno set, in both forms, so the caller need not know which one
// was used.
ssize_t xattrList(const XattrTarget& t, char* buf, size_t size) {
    Layer& l = layer();
    if (l.xattrAt.load(std::memory_order_relaxed)) {
        long r = ::syscall(__NR_listxattrat, t.dirfd, t.name, atFlags(t), buf, size);
        // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know the call.
        if (r >= 0 || (errno != ENOSYS && errno != EPERM)) return ssize_t(r);
        l.xattrAt.store(false, std::memory_order_relaxed);
    }
    std::string p = t.pathForm();
    return t.follow ? ::listxattr(p.c_str(), buf, size) : ::llistxattr(p.c_str(), buf, size);
}

ssize_t xattrGet(const XattrTarget& t, const char* attr, void* buf, size_t size) {
    Layer& l = layer();
    if (l.xattrAt.load(std::memory_order_relaxed)) {
        // A null buffer with size 0 asks for the length of the value alone, as xattrFacts does for
        // plain user attributes.
        XattrArgs args{uint64_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(size), 0};
        long r = ::syscall(__NR_getxattrat, t.dirfd, t.name, atFlags(t), attr, &args, sizeof args);
        // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know the call.
        if (r >= 0 || (errno != ENOSYS && errno != EPERM)) return ssize_t(r);
        l.xattrAt.store(false, std::memory_order_relaxed);
    }
    std::string p = t.pathForm();
    return t.follow ? ::getxattr(p.c_str(), attr, buf, size) : ::lgetxattr(p.c_str(), attr, buf, size);
}

PackedStamp packTs(const struct statx_timestamp& ts) { return packLocalTime(std::time_t(ts.tv_sec)); }

// Fills `out` (all but the name) from statx data and the xattrs of `path`.
void fillInfo(const struct statx& sx, const XattrTarget& xt, std::string_view name, FileInfo& out) {
    // The statx data and the target must describe the same object: when the data were read through
    // a link, the target has to follow it too, as queryPathInfo arranges.
    bool isLink = S_ISLNK(sx.stx_mode);
    bool isDir = S_ISDIR(sx.stx_mode);
    out.lastWrite = packTs(sx.stx_mtime);
    out.lastAccess = packTs(sx.stx_atime);
    // Some filesystems record no birth time; the mask tells whether this one did, and the last
    // write time stands in when it did not.
    out.creation = (sx.stx_mask & STATX_BTIME) ? packTs(sx.stx_btime) : out.lastWrite;
    out.size = isDir ? 0 : sx.stx_size;
    // stx_blocks counts units of 512 bytes whatever the block size of the filesystem, so 8 blocks
    // are 4096 bytes.
    out.allocation = isDir ? 0 : uint64_t(sx.stx_blocks) * 512;
    XattrFacts xf = isLink ? XattrFacts{} : xattrFacts(xt);
    uint32_t a = 0;
    if (xf.hasDosAttr) {
        // A stored value decides these four bits, read-only included, even where the mode bits say
        // otherwise. Without one they are derived: a leading dot means hidden, a missing owner
        // write bit means read-only.
        a = xf.dosAttr & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    } else {
        if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= kAttrHidden;
        if (!isLink && !(sx.stx_mode & S_IWUSR)) a |= kAttrReadOnly;
    }
    if (isDir) a |= kAttrDirectory;
    if (isLink) a |= kAttrLink;
    out.attributes = a;
    // Twice the image size when there are user attributes, else 4: an image of 14 bytes is
    // reported as 28.
    out.eaListSize = xf.any ? 2 * xf.imageSize : 4;
}

bool statAt(int dirfd, const char* name, int flags, struct statx& sx) {
    return ::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
}

// Costs a statx and the xattr reads, so findNext calls it after the name has matched. The result
// stays in the listing, and a later search over the same listing finds it ready.
void computeEntry(const Listing& li, ListedEntry& e) {
    if (e.infoDone) return;
    e.infoDone = true;
    struct statx sx;
    if (!statAt(li.dirfd, e.host.data(), AT_SYMLINK_NOFOLLOW, sx)) return;
    XattrTarget xt{li.dirfd, e.host.data(), &li.hostDir, false};
    fillInfo(sx, xt, e.prog, e.info);
    e.infoOk = true;
}

// Adding or removing a name changes the directory's stamps, which are compared to the nanosecond;
// inode and device catch a different directory now found at the same path. An unstable listing
// fails here whatever the stamps say.
bool sameDir(const Listing& li, const struct statx& sx) {
    return li.stable && sx.stx_ino == li.ino && sx.stx_dev_major == li.devMajor &&
           sx.stx_dev_minor == li.devMinor && sx.stx_mtime.tv_sec == li.mtime.tv_sec &&
           sx.stx_mtime.tv_nsec == li.mtime.tv_nsec && sx.stx_ctime.tv_sec == li.ctime.tv_sec &&
           sx.stx_ctime.tv_nsec == li.ctime.tv_nsec;
}

// Reads a host directory into a sorted listing and keeps it in the cache.
int readListing(const std::string& key, const std::string& hostDir, const std::string& progDir,
                std::shared_ptr<Listing>& out) {
    // Taken before the open, so that a change made between here and the statx below has a stamp
    // near or past this time and the listing counts as unstable. A change after the statx shows up
    // later as a differing stamp in sameDir.
    struct timespec readTime {};
    ::clock_gettime(CLOCK_REALTIME, &readTime);
    int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        return e == EACCES || e == EPERM ? kAccessDenied : kPathNotFound;
    }
    auto li = std::make_shared<Listing>();
    li->dirfd = fd;
    li->key = key;
    li->hostDir = hostDir;
    li->progDir = progDir;
    struct statx sx;
    // If this fails, stable keeps its false, and the listing serves the present request without
    // being accepted by sameDir later.
    if (statAt(fd, "", AT_EMPTY_PATH, sx)) {
        li->ino = sx.stx_ino;
        li->devMajor = sx.stx_dev_major;
        li->devMinor = sx.stx_dev_minor;
        li->mtime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        li->ctime = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
        // Time stamps may be coarser than the clock: a directory changed just
        // before it was read could change again without a new stamp, so such
        // a listing is not reused by a later search.
        auto ns = [](int64_t sec, int64_t nsec) { return sec * 1000000000 + nsec; };
        int64_t changed = std::max(ns(li->mtime.tv_sec, li->mtime.tv_nsec), ns(li->ctime.tv_sec, li->ctime.tv_nsec));
        // The limit is 50 ms: a change 2 ms before the read leaves 2000000 and the listing is not
        // stable, while a change one second earlier leaves 1000000000 and it is.
        li->stable = ns(readTime.tv_sec, readTime.tv_nsec) - changed > 50000000;
    }
    // closedir closes the descriptor it was given, so the stream gets a duplicate and dirfd stays
    // open for computeEntry.
    int dupfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = dupfd >= 0 ? ::fdopendir(dupfd) : nullptr;
    if (!d) {
        if (dupfd >= 0) ::close(dupfd);
        return kAccessDenied;
    }
    // Names go to one store first (offsets, as it grows), then the entries
    // are made in directory order.
    struct Spot {
        uint32_t host, prog, upper, len;
    };
    std::vector<Spot> spots;
    std::string& store = li->names;
    // Hands back an offset and not a pointer, because the store may move while it grows. The views
    // are made after the last name is in.
    auto put = [&](std::string_view text) {
        uint32_t at = uint32_t(store.size());
        store.append(text);
        store += '\0';
        return at;
    };
    while (struct dirent* de = ::readdir(d)) {
        const char* nm = de->d_name;
        // Left out here and put in front by hand below, so that they come first whatever the sort
        // order would make of them.
        if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
        std::string_view host(nm);
        Spot sp{};
        sp.len = uint32_t(host.size());
        sp.host = sp.prog = put(host);
        // The replacement is byte for byte, so the three spellings are equally long and one len
        // serves them.
        if (host.find('\\') != std::string_view::npos) sp.prog = put(hostToProgName(host));
        sp.upper = put(host);
        for (size_t i = 0; i < host.size(); ++i) {
            char& c = store[sp.upper + i];
            c = c == '\\' ? '/' : upperAscii(c);
        }
        spots.push_back(sp);
    }
    ::closedir(d);
    auto view = [&](uint32_t at, uint32_t len) { return std::string_view(store.data() + at, len); };
    std::sort(spots.begin(), spots.end(), [&](const Spot& a, const Spot& b) {
        return dirOrderLess(view(a.upper, a.len), view(a.prog, a.len), view(b.upper, b.len), view(b.prog, b.len));
    });
    li->entries.resize(spots.size() + 2);
    // String literals outlive the listing, so these views need no room in the store.
    li->entries[0].host = li->entries[0].prog = li->entries[0].upper = ".";
    li->entries[1].host = li->entries[1].prog = li->entries[1].upper = "..";
    for (size_t i = 0; i < spots.size(); ++i) {
        ListedEntry& e = li->entries[i + 2];
        e.host = view(spots[i].host, spots[i].len);
        e.prog = view(spots[i].prog, spots[i].len);
        e.upper = view(spots[i].upper, spots[i].len);
    }
    {
        Layer& l = layer();
        std::lock_guard g(l.cacheMu);
        // An older read of this directory is removed before the new one is added, so a key occurs
        // once. A fifth listing pushes out the first.
        auto it = std::find_if(l.cache.begin(), l.cache.end(), [&](const auto& c) { return c->key == key; });
        if (it != l.cache.end()) l.cache.erase(it);
        l.cache.push_back(li);
        if (l.cache.size() > 4) l.cache.erase(l.cache.begin());
    }
    out = li;
    return kOk;
}

// The listing of a host directory: the cached one while the directory is
// unchanged, else a new read.
int listingOf(const std::string& key, const std::string& hostDir, const std::string& progDir,
              std::shared_ptr<Listing>& out) {
    // Follows a link to the directory, as the open in readListing does, so the stamps compared
    // belong to the same directory.
    struct statx sx;
    if (!statAt(AT_FDCWD, hostDir.c_str(), 0, sx)) {
        int e = errno;
        return e == EACCES || e == EPERM ? kAccessDenied : kPathNotFound;
    }
    if (!S_ISDIR(sx.stx_mode)) return kPathNotFound;
    if (auto li = cachedListing(key); li && sameDir(*li, sx)) {
        out = li;
        return kOk;
    }
    return readListing(key, hostDir, progDir, out);
}

int listDirectory(const ProgPath& pp, std::shared_ptr<Listing>& out) {
    // A root resolves to C:\, but its listing stores C: so that a backslash and a name are
    // appended in the same way for roots and other directories.
    Resolved r = resolveParsed(pp);
    return listingOf(keyOf(pp.letter, pp.comps, pp.comps.size()), r.host,
                     pp.comps.empty() ? r.prog.substr(0, 2) : r.prog, out);
}

// ----- matching -----------------------------------------------------------------

bool wildMatch(std::string_view p, std::string_view n) {
    // cur[j]: the pattern characters taken so far match the first j
    // characters of the name.
    std::vector<char> cur(n.size() + 1, 0), next(n.size() + 1, 0);
    // Walks the pattern once and keeps the set of name positions reachable so far, so several *
    // cause no backtracking; the work is the product of the two lengths.
    cur[0] = 1;
    for (char pc : p) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t j = 0; j <= n.size(); ++j) {
            if (pc == '*') {
                // A * keeps a reachable position and, through next[j - 1], spreads it to the
                // positions after it. That needs j to run upwards.
                if (cur[j] || (j > 0 && next[j - 1])) next[j] = 1;
            } else if (cur[j]) {
                if (pc == '?') {
                    if (j < n.size()) next[j + 1] = 1;
                    if (j == n.size() || n[j] == '.') next[j] = 1;
                } else if (j < n.size() && upperAscii(pc) == upperAscii(n[j])) {
                    next[j + 1] = 1;
                }
            }
        }
        std::swap(cur, next);
    }
    return cur[n.size()] != 0;
}

}  // namespace

// ----- packed times ----------------------------------------------------------------

int packedYear(uint16_t date) { return 1980 + (date >> 9); }
int packedMonth(uint16_t date) { return (date >> 5) & 0x0F; }
int packedDay(uint16_t date) { return date & 0x1F; }
int packedHours(uint16_t time) { return time >> 11; }
int packedMinutes(uint16_t time) { return (time >> 5) & 0x3F; }
// Seconds are stored halved in five bits, so an odd second reads back one lower.
int packedSeconds(uint16_t time) { return 2 * (time & 0x1F); }

namespace {
PackedStamp packFields(int year, int month, int day, int hours, int minutes, int seconds) {
    PackedStamp s;
    // Years that do not fit the seven bits are pulled to the nearest end: 1980-01-01 00:00:00
    // below and 2107-12-31 23:59:58 above.
    if (year < 1980) {
        s.date = uint16_t((0 << 9) | (1 << 5) | 1);
        s.time = 0;
        return s;
    }
    if (year > 2107) {
        s.date = uint16_t((127 << 9) | (12 << 5) | 31);
        s.time = uint16_t((23 << 11) | (59 << 5) | 29);
        return s;
    }
    // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639.
    s.date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    // 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079 and reads back as 13:45:30. A leap second of
    // 60 is held to 59, since it would otherwise be stored as 30 and read back as 60.
    s.time = uint16_t((hours << 11) | (minutes << 5) | (std::min(seconds, 59) / 2));
    return s;
}

// Calendar fields of a count of seconds since the epoch, without a time zone.
struct CivilTime {
    int year, month, day, hours, minutes, seconds;
    bool operator==(const CivilTime&) const = default;
};
CivilTime civilOf(int64_t t) {
    // Division rounds toward zero, so a negative remainder takes one more day off: t = -1 gives
    // days = -1 and rest = 86399, the last second of 1969-12-31.
    int64_t days = t / 86400 - (t % 86400 < 0 ? 1 : 0);
    int64_t rest = t - days * 86400;
    // Days to year, month and day in the proleptic Gregorian calendar.
    int64_t z = days + 719468;
    // Counts in eras of 400 years, or 146097 days, with years that begin in March so that the leap
    // day comes last. Day 0 becomes z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // which gives 1 January 1970.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February. They belong to the next
    // calendar year, which the line for y adds.
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    int y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d, int(rest / 3600), int(rest % 3600 / 60), int(rest % 60)};
}

CivilTime civilOf(const struct tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The local offset of the last hour converted, so that the entries of a
// tree (three stamps each, mostly close together) do not each cost a time
// zone conversion. The hour is used only when its first and last second
// have the same offset and the plain arithmetic agrees with the C library;
// a changed time zone (tzset) is seen through its names and offset.
struct HourOffset {
    // INT64_MIN marks an empty record. It cannot equal a real hour, because packLocalTime looks
    // here for times within 2^40 seconds of the epoch.
    int64_t hour = INT64_MIN;
    long offset = 0;
    const char* names[2] = {nullptr, nullptr};
    long zone = 0;
};
HourOffset& lastHour() {
    // One record per thread, so no lock is needed.
    thread_local HourOffset h;
    return h;
}

bool localFields(std::time_t t, CivilTime& out) {
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return false;
    out = civilOf(tm);
    return true;
}
}  // namespace

// Converts to local time and packs the fields, using the offset kept by lastHour while the hour
// stays the same. A time that the C library cannot convert yields the lowest stamp, since
// packFields takes year 0 as before 1980.
PackedStamp packLocalTime(std::time_t t) {
    // Far outside the packed years the C library decides alone.
    constexpr int64_t kFar = int64_t(1) << 40;
    CivilTime c;
    if (int64_t(t) > kFar || int64_t(t) < -kFar) {
        if (!localFields(t, c)) return packFields(0, 1, 1, 0, 0, 0);
        return packFields(c.year, c.month, c.day, c.hours, c.minutes, c.seconds);
    }
    // Rounds down before the epoch too: t = -1 belongs to hour -1, which covers the seconds -3600
    // to -1.
    int64_t hour = int64_t(t) / 3600 - (int64_t(t) % 3600 < 0 ? 1 : 0);
    HourOffset& h = lastHour();
    if (h.hour != hour || h.names[0] != ::tzname[0] || h.names[1] != ::tzname[1] || h.zone != ::timezone) {
        // Emptied before the checks, so that an hour with a change of offset inside it leaves no
        // usable record and the time goes through localFields below.
        h.hour = INT64_MIN;
        std::time_t first = std::time_t(hour * 3600), last = first + 3599;
        struct tm a {}, b {};
        if (::localtime_r(&first, &a) && ::localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff &&
            civilOf(int64_t(first) + a.tm_gmtoff) == civilOf(a) && civilOf(int64_t(last) + b.tm_gmtoff) == civilOf(b)) {
            h.hour = hour;
            h.offset = a.tm_gmtoff;
            h.names[0] = ::tzname[0];
            h.names[1] = ::tzname[1];
            h.zone = ::timezone;
        }
    }
    if (h.hour == hour) {
        c = civilOf(int64_t(t) + h.offset);
    } else if (!localFields(t, c)) {
        return packFields(0, 1, 1, 0, 0, 0);
    }
    return packFields(c.year, c.month, c.day, c.hours, c.minutes, c.seconds);
}

namespace {
std::time_t unpackLocal(PackedStamp s) {
    struct tm tm {};
    tm.tm_year = packedYear(s.date) - 1900;
    tm.tm_mon = packedMonth(s.date) - 1;
    tm.tm_mday = packedDay(s.date);
    tm.tm_hour = packedHours(s.time);
    tm.tm_min = packedMinutes(s.time);
    tm.tm_sec = packedSeconds(s.time);
    // Lets mktime work out from the date whether summer time applies; a fixed 0 or 1 would shift
    // stamps from the other part of the year by an hour.
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}
}  // namespace

// ----- matching ----------------------------------------------------------------------

bool matchPattern(std::string_view pattern, std::string_view name) {
    // *.* takes in names without a dot, which wildMatch alone would refuse.
    if (pattern == "*" || pattern == "*.*") return true;
    bool wild = pattern.find_first_of("*?") != std::string_view::npos;
    // An empty pattern counts as all dots too, so back() on the next line is not reached for it.
    // The patterns . and .. are compared as plain names.
    bool allDots = pattern.find_first_not_of('.') == std::string_view::npos;
    if (allDots || pattern.back() != '.') return wild ? wildMatch(pattern, name) : iequals(pattern, name);
    // Ending in `.`: names without an extension.
    if (!wild && iequals(pattern, name)) return true;
    // With *. the names without a dot match. For abc. the dots are stripped and abc is left, so a
    // file abc is found here and one stored as abc. by the test above.
    if (name.find('.') != std::string_view::npos) return false;
    while (pattern.back() == '.') pattern.remove_suffix(1);
    return wildMatch(pattern, name);
}

// ----- directory search ----------------------------------------------------------------

struct DirSearch::State {
    // Its own reference, so the search goes on over the same entries even if the cache drops the
    // listing or the directory changes.
    std::shared_ptr<Listing> listing;
    std::string pattern;
    uint32_t mask = 0;
    // Index of the entry to look at next, with . and .. as 0 and 1.
    size_t next = 0;
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

void DirSearch::close() { state_.reset(); }

int DirSearch::findFirst(std::string_view searchPath, uint32_t attrMask, FileInfo& out) {
    state_.reset();
    if (searchPath.size() >= 2 && searchPath[0] == '\\' && searchPath[1] == '\\') return kPathNotFound;
    size_t cut = searchPath.find_last_of('\\');
    std::string_view dirPart, pat;
    if (cut == std::string_view::npos) {
        if (searchPath.size() >= 2 && searchPath[1] == ':') {
            dirPart = searchPath.substr(0, 2);
            pat = searchPath.substr(2);
        } else {
            pat = searchPath;
        }
    } else {
        dirPart = searchPath.substr(0, cut + 1);
        pat = searchPath.substr(cut + 1);
    }
    if (pat.empty()) return kFileNotFound;
    ProgPath pp = parseProg(dirPart);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    auto st = std::make_unique<State>();
    int rc = listDirectory(pp, st->listing);
    if (rc != kOk) return rc;
    st->pattern = std::string(pat);
    st->mask = attrMask;
    state_ = std::move(st);
    // The state is in place before this call, since findNext works on it. When no entry qualifies,
    // the result is kNoMoreFiles and the search is closed again.
    rc = findNext(out);
    if (rc != kOk) state_.reset();
    return rc;
}

int DirSearch::findNext(FileInfo& out) {
    if (!state_) return kNoMoreFiles;
    State& s = *state_;
    Listing& li = *s.listing;
    const uint32_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
    while (s.next < li.entries.size()) {
        // Advanced at once, so that skipping or returning an entry leaves the search at the
        // following one.
        ListedEntry& e = li.entries[s.next++];
        if (!matchPattern(s.pattern, e.prog)) continue;
        computeEntry(li, e);
        if (!e.infoOk) continue;
        // An entry is passed over when it has a hidden, system or directory bit that the mask
        // lacks. Entries with none of these bits pass whatever the mask is, so a directory bit in
        // the mask adds directories and does not shut out files.
        if ((e.info.attributes & special) & ~s.mask) continue;
        // The caller's name buffer is kept, so that a search costs no
        // allocation per entry.
        std::string name = std::move(out.name);
        out = e.info;
        name.assign(e.prog);
        out.name = std::move(name);
        return kOk;
    }
    return kNoMoreFiles;
}

// ----- path information ------------------------------------------------------------------

int queryPathInfo(std::string_view path, FileInfo& out) {
    // A bare drive ("D:") names no path here; callers retry with "D:\".
    if (path.size() == 2 && path[1] == ':') return kPathNotFound;
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    Resolved r = resolveParsed(pp);
    struct statx sx;
    if (!statAt(AT_FDCWD, r.host.c_str(), 0, sx)) {
        int e = errno;
        // ENOENT alone does not tell which part is missing; parentMissing does. A drive whose own
        // directory is gone also counts as a missing path.
        if (e == ENOENT) return r.parentMissing || pp.comps.empty() ? kPathNotFound : kFileNotFound;
        return codeOf(e);
    }
    // A trailing backslash asks for a directory, but parseProg drops it as an empty part, so a
    // plain file named that way has to be refused here.
    bool trailing = !path.empty() && path.back() == '\\';
    if (trailing && !S_ISDIR(sx.stx_mode) && !pp.comps.empty()) return kPathNotFound;
    std::string name = pp.comps.empty() ? std::string() : pp.comps.back();
    // Resolved through links as a typed path is: report the target.
    FileInfo fi;
    fillInfo(sx, XattrTarget{AT_FDCWD, r.host.c_str(), nullptr, true}, name, fi);
    out = fi;
    return kOk;
}

namespace {
// The directory part ("X:\\...\\") and last name of an absolute path whose
// last component is a plain name, the form the walk asks about for every
// entry. False for anything else.
bool splitPlainName(std::string_view path, std::string_view& dir, std::string_view& name) {
    // Four characters are the least: a letter, a colon, a backslash and one character of a name.
    if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return false;
    size_t cut = path.rfind('\\');
    dir = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
    return !name.empty() && name != "." && name != "..";
}

// Call with cacheMu held. Compares pointers, so a listing replaced by a newer read of the same
// directory does not count.
bool inCache(const Layer& l, const std::shared_ptr<Listing>& li) {
    return std::any_of(l.cache.begin(), l.cache.end(), [&](const auto& c) { return c == li; });
}
}  // namespace

// Gives the path with its stored spelling; a name that does not exist keeps the typed one and
// still yields kOk. The first part is a shortcut for runs of names from one directory, and what it
// cannot answer goes through parseProg and resolveParsed.
int queryFullName(std::string_view path, std::string& out) {
    Layer& l = layer();
    std::string_view dirText, last;
    bool plain = splitPlainName(path, dirText, last);
    if (plain) {
        std::shared_ptr<Listing> li;
        size_t hint = 0;
        {
            std::lock_guard g(l.cacheMu);
            if (l.lastDirListing && dirText == l.lastDirText && inCache(l, l.lastDirListing)) {
                li = l.lastDirListing;
                hint = l.lastDirIndex + 1;
            }
        }
        // The same answer resolveParsed gives from a cached listing (an exact
        // spelling is the answer wherever it stands).
        if (li) {
            // After a hit at entry 7, entry 8 is compared first; findInListing runs when that is
            // another name or past the end.
            long idx = hint < li->entries.size() && li->entries[hint].prog == last ? long(hint)
                                                                                     : findInListing(*li, last);
            if (idx >= 0 && (li->stable || li->entries[size_t(idx)].prog == last)) {
                const ListedEntry& e = li->entries[size_t(idx)];
                {
                    std::lock_guard g(l.cacheMu);
                    // The lock was released in between, so another thread may have set a different
                    // listing, to which this index would not apply.
                    if (l.lastDirListing == li) l.lastDirIndex = size_t(idx);
                }
                out.reserve(li->progDir.size() + 1 + e.prog.size());
                out.assign(li->progDir);
                out += '\\';
                out += e.prog;
                return kOk;
            }
        }
    }
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    out = resolveParsed(pp).prog;
    // Remember which listing answers for this directory text: an absolute
    // directory text names the same directory whatever the current one is.
    if (plain && !pp.comps.empty()) {
        // Absent when the directory has not been listed, for example because lstat answered for an
        // exact name; the next query then takes the long way again.
        if (auto li = cachedListing(keyOf(pp.letter, pp.comps, pp.comps.size() - 1))) {
            std::lock_guard g(l.cacheMu);
            l.lastDirText.assign(dirText);
            l.lastDirListing = std::move(li);
            l.lastDirIndex = 0;
        }
    }
    return kOk;
}

int setAttributes(std::string_view path, uint32_t attributes) {
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    std::string host = resolveParsed(pp).host;
    dropCache();
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return codeOf(errno);
    mode_t m = st.st_mode & 07777;
    // Read-only maps to the owner's write bit, the one fillInfo looks at; the group and other bits
    // stay as they are.
    mode_t nm = (attributes & kAttrReadOnly) ? (m & ~mode_t(S_IWUSR)) : (m | S_IWUSR);
    if (nm != m && ::chmod(host.c_str(), nm) != 0) return codeOf(errno);
    uint32_t keep = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    // The mode bits can express read-only but not the other three, so the extended attribute is
    // written when one of those is wanted. Read-only goes into it as well, because fillInfo takes
    // it from there once the attribute exists. With none of the three wanted it is removed, and
    // its absence is no failure.
    if (attributes & (kAttrHidden | kAttrSystem | kAttrArchive)) {
        char v[16];
        std::snprintf(v, sizeof v, "0x%x", keep);
        if (::setxattr(host.c_str(), kDosAttrName, v, std::strlen(v), 0) != 0) return codeOf(errno);
    } else if (::removexattr(host.c_str(), kDosAttrName) != 0 && errno != ENODATA &&
               errno != ENOTSUP) {
        return codeOf(errno);
    }
    return kOk;
}

int setTimes(std::string_view path, const FileInfo& info) {
    std::string host = toHostPath(path);
    if (host.empty()) return kPathNotFound;
    dropCache();
    // The packed stamps hold even seconds only: a time that still packs to
    // the given stamp is left as it is, so that restoring after a read does
    // not move a file's times.
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return codeOf(errno);
    auto same = [](std::time_t t, PackedStamp p) {
        PackedStamp q = packLocalTime(t);
        return q.date == p.date && q.time == p.time;
    };
    // UTIME_OMIT leaves a time untouched. A file written at 10:00:01 packs to 10:00:00; given that
    // stamp, it keeps 10:00:01 and its fraction instead of moving back a second.
    struct timespec ts[2];
    ts[0] = same(st.st_atime, info.lastAccess) ? timespec{0, UTIME_OMIT}
                                                : timespec{unpackLocal(info.lastAccess), 0};
    ts[1] = same(st.st_mtime, info.lastWrite) ? timespec{0, UTIME_OMIT}
                                               : timespec{unpackLocal(info.lastWrite), 0};
    if (::utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return codeOf(errno);
    return kOk;
}

int setLastWrite(std::string_view path, PackedStamp stamp) {
    std::string host = toHostPath(path);
    if (host.empty()) return kPathNotFound;
    dropCache();
    struct timespec ts[2];
    // The access time is left alone. Unlike in setTimes, the write time is set even when the file
    // already packs to this stamp.
    ts[0] = {0, UTIME_OMIT};
    ts[1] = {unpackLocal(stamp), 0};
    if (::utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return codeOf(errno);
    return kOk;
}

// An empty result means a path that begins with two backslashes or a drive that is not in the
// table. A path to something that does not exist still gets a host path, so callers that create
// files can use it.
std::string toHostPath(std::string_view programPath) {
    ProgPath pp = parseProg(programPath);
    if (pp.unc || pp.badDrive) return {};
    return resolveParsed(pp).host;
}

// Converts by the drive table alone, without looking at the disk. With D on /data, /data/a/b gives
// D:\a\b and /data gives D:\.
std::string toProgramPath(std::string_view hostPath) {
    char letter;
    std::vector<std::string> comps;
    hostToDrive(hostPath, letter, comps);
    std::string r(1, letter);
    r += ':';
    for (const auto& c : comps) {
        if (c == ".") continue;
        r += '\\';
        r += c;
    }
    if (comps.empty()) r += '\\';
    return r;
}

// ----- drives --------------------------------------------------------------------------

std::string loadDriveTable() {
    Layer& l = layer();
    std::lock_guard g(l.driveMu);
    std::string bad = parseDrives(l.drives);
    l.drivesLoaded = true;
    // Cached listings were keyed and resolved under the old letters, so they go together with the
    // old table.
    dropCache();
    return bad;
}

// The table is loaded once at start (and again only by loadDriveTable), so
// readers use it without copying.
const std::vector<DriveMapping>& driveTable() {
    Layer& l = layer();
    std::lock_guard g(l.driveMu);
    // Covers callers that run before loadDriveTable; the text of a malformed element is not passed
    // on in this case.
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
    // A is 1, so C is 3. In the map A is bit 0, so C and D together give 4 + 8 = 12.
    drive = letter - 'A' + 1;
    driveMap = 0;
    for (const auto& d : driveTable()) driveMap |= 1u << (d.letter - 'A');
    return kOk;
}

namespace {
std::optional<char> driveLetter(int drive) {
    // 0 stands for the current drive. Numbers outside 1 to 26 and letters that are not in the
    // table give nullopt, which the callers answer with code 15.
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

std::string unescapeMount(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        // The mount table writes blanks and some other characters as a backslash and three octal
        // digits: \040 becomes 0 << 6 | 4 << 3 | 0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            r += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

bool pathUnder(const std::string& path, const std::string& mount) {
    if (mount == "/") return true;
    // The character after the prefix must be a slash or the end, which keeps a mount on /data from
    // covering /database.
    return path.compare(0, mount.size(), mount) == 0 &&
           (path.size() == mount.size() || path[mount.size()] == '/');
}
}  // namespace

int queryCurrentDir(int drive, std::string& out) {
    auto l = driveLetter(drive);
    if (!l) return 15;
    out.clear();
    // Neither the drive nor a leading backslash is included, so at the root the text is empty.
    for (const auto& c : currentComps(*l)) {
        if (!out.empty()) out += '\\';
        out += c;
    }
    return kOk;
}

// Picks the mount point that is the longest prefix of the path and returns its filesystem type, or
// an empty text when no line applies. In 36 35 98:0 / /data rw - ext4 /dev/sda1 rw the mount point
// is f[4] and the type follows the dash.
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
        // The number of optional fields varies, so the lone dash that ends them is searched for,
        // starting at the first place where it can stand.
        auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
        if (dash == f.end() || dash + 1 == f.end()) continue;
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
    // The mount table lists resolved paths, so links in the drive's directory have to be resolved
    // before the comparison.
    char* real = ::realpath(dir->c_str(), nullptr);
    if (!real) return kNotReady;
    std::string path = real;
    ::free(real);
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kNotReady;
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fd);
    std::string type = mountTypeFor(text, path);
    if (type.empty()) return kNotReady;
    out = toUpper(type);
    return kOk;
}

int queryFsAllocation(int drive, FsAllocation& out) {
    auto l = driveLetter(drive);
    if (!l) return 15;
    struct statvfs sv;
    if (::statvfs(driveHostDir(*l)->c_str(), &sv) != 0) return 67;   // drive gone
    // One sector makes one unit, whose size is the fragment size in which statvfs counts blocks.
    // f_bavail leaves out the space reserved for the superuser.
    out.sectorsPerUnit = 1;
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
    // The low 32 bits of the filesystem id serve as the serial number.
    out.serial = uint32_t(sv.f_fsid & 0xFFFFFFFFu);
    out.label.clear();
    return kOk;
}

// ----- input files -------------------------------------------------------------------

InFile::~InFile() { close(); }

InFile::InFile(InFile&& o) noexcept
    : fd_(o.fd_), pos_(o.pos_), lastError_(std::move(o.lastError_)), buf_(std::move(o.buf_)),
      bufStart_(o.bufStart_), bufEnd_(o.bufEnd_) {
    // The source has given the descriptor away and must not close it in its destructor.
    o.fd_ = -1;
}

InFile& InFile::operator=(InFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        pos_ = o.pos_;
        lastError_ = std::move(o.lastError_);
        buf_ = std::move(o.buf_);
        bufStart_ = o.bufStart_;
        bufEnd_ = o.bufEnd_;
        o.fd_ = -1;
    }
    return *this;
}

int InFile::open(std::string_view programPath) {
    close();
    std::string host = toHostPath(programPath);
    if (host.empty()) {
        lastError_ = std::strerror(ENOENT);
        return kPathNotFound;
    }
    // Without O_NONBLOCK the open of a named pipe in a walked tree would
    // wait for a writer for ever; reads of anything but a regular file are
    // blocking again afterwards (a pipe whose writer is gone reads as empty).
    fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        int e = errno;
        lastError_ = std::strerror(e);
        return codeOf(e);
    }
    struct stat st {};
    // Linux lets a directory be opened for reading, so it has to be refused by hand.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        lastError_ = std::strerror(EISDIR);
        return kAccessDenied;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd_, F_SETFL, 0);
    pos_ = 0;
    bufStart_ = bufEnd_ = 0;
    return kOk;
}

// Takes what readLine left in the buffer first, then reads straight into the caller's memory until
// n bytes are there or the file ends. A result from 0 to n - 1 therefore means that the end was
// reached.
long InFile::read(void* buf, size_t n) {
    if (fd_ < 0) return -1;
    size_t done = 0;
    char* out = static_cast<char*>(buf);
    if (bufEnd_ > bufStart_) {
        size_t k = std::min(n, bufEnd_ - bufStart_);
        std::memcpy(out, buf_.data() + bufStart_, k);
        bufStart_ += k;
        done = k;
    }
    while (done < n) {
        ssize_t r = ::read(fd_, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            lastError_ = std::strerror(errno);
            return -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    pos_ += int64_t(done);
    return long(done);
}

// Stores at most n - 1 characters and a terminating zero, and keeps the newline. A longer line is
// continued by the next call. With n of at least 2, a result of 0 means the end of the file.
long InFile::readLine(char* buf, size_t n) {
    if (fd_ < 0 || n == 0) return -1;
    // Allocated at the first line, so a file used through read alone does not pay for it.
    if (buf_.empty()) buf_.resize(65536);
    size_t done = 0;
    while (done + 1 < n) {
        if (bufStart_ == bufEnd_) {
            ssize_t r;
            do r = ::read(fd_, buf_.data(), buf_.size());
            while (r < 0 && errno == EINTR);
            if (r < 0) {
                lastError_ = std::strerror(errno);
                buf[done] = '\0';
                return -1;
            }
            bufStart_ = 0;
            bufEnd_ = size_t(r);
            if (r == 0) break;
        }
        char c = buf_[bufStart_++];
        buf[done++] = c;
        if (c == '\n') break;
    }
    buf[done] = '\0';
    pos_ += int64_t(done);
    return long(done);
}

int64_t InFile::seekEnd() {
    if (fd_ < 0) return -1;
    off_t r = ::lseek(fd_, 0, SEEK_END);
    if (r < 0) {
        lastError_ = std::strerror(errno);
        return -1;
    }
    // The buffered bytes belong to the old offset and would otherwise be handed out by the next
    // read.
    bufStart_ = bufEnd_ = 0;
    pos_ = r;
    return r;
}

void InFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufStart_ = bufEnd_ = 0;
}

bool fileExists(std::string_view programPath) {
    // Tests by opening, so a directory and a file that may not be read both give false.
    InFile f;
    return f.open(programPath) == kOk;
}

// ----- output streams ------------------------------------------------------------------

OutStream::OutStream(Kind kind, std::FILE* f) : kind_(kind), file_(f) {
    std::lock_guard g(layer().streamMu);
    layer().streams.insert(this);
}

OutStream::~OutStream() {
    {
        // The stream leaves the set before its file is closed, so that flushAll on another thread
        // does not meet it half closed. The lock ends before close, which may have to wait for the
        // disk.
        std::lock_guard g(layer().streamMu);
        layer().streams.erase(this);
    }
    close();
}

OutStream& OutStream::standardOutput() {
    // Made at the first call and not destroyed, so the reference stays good until the process
    // ends.
    static OutStream* s = new OutStream(Kind::StdOut, stdout);
    return *s;
}

OutStream& OutStream::standardError() {
    static OutStream* s = new OutStream(Kind::StdErr, stderr);
    return *s;
}

OutStream& OutStream::console() {
    static OutStream* s = [] {
        std::FILE* f = std::fopen("/dev/tty", "w");
        // Without a terminal the text goes to standard error. The kind is then StdErr, so that
        // close flushes the shared file and leaves it open.
        return f ? new OutStream(Kind::Console, f) : new OutStream(Kind::StdErr, stderr);
    }();
    return *s;
}

std::unique_ptr<OutStream> OutStream::openFile(std::string_view programPath, bool append) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    std::FILE* f = std::fopen(host.c_str(), append ? "ab" : "wb");
    if (!f) return nullptr;
    return std::make_unique<OutStream>(Kind::File, f);
}

std::unique_ptr<OutStream> OutStream::createNew(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    // O_EXCL makes this fail when the name exists, even as a dangling link, and mode 0600 keeps
    // the new file to its owner.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<OutStream>(Kind::File, f);
}

std::unique_ptr<OutStream> OutStream::memory() { return std::make_unique<OutStream>(Kind::Memory, nullptr); }

bool OutStream::write(std::string_view text) {
    if (kind_ == Kind::Memory) {
        mem_.append(text);
        return true;
    }
    if (!file_) return false;
    // Set even for an empty text. From then on setBufferSize has no effect, because setvbuf has to
    // come before other operations on the stream.
    used_ = true;
    if (text.empty()) return true;
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

bool OutStream::printf(const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    // The result is the full length needed, whatever was stored: 511 characters fit beside the
    // terminator, 512 take the second way. The first call uses up the argument list, so it is
    // started again there.
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) return false;
    if (size_t(n) < sizeof small) return write(std::string_view(small, size_t(n)));
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    big.resize(size_t(n));
    return write(big);
}

bool OutStream::flush() {
    if (kind_ == Kind::Memory) return true;
    if (!file_) return false;
    // ferror stays set after a failed write, so an earlier loss is reported here too.
    return std::fflush(file_) == 0 && !std::ferror(file_);
}

void OutStream::close() {
    if (!file_) return;
    // Files and the terminal were opened for this object and are closed. Standard output and
    // standard error belong to the process and are just flushed.
    if (kind_ == Kind::File || kind_ == Kind::Console) {
        std::fclose(file_);
        file_ = nullptr;
    } else {
        std::fflush(file_);
    }
}

void OutStream::setBufferSize(size_t bytes) {
    if (!file_ || kind_ == Kind::Memory || used_ || bytes == 0) return;
    // The C library goes on using this memory until the file is closed; the destructor closes a
    // file stream before its members are destroyed.
    buffer_.assign(bytes, '\0');
    std::setvbuf(file_, buffer_.data(), _IOFBF, bytes);
}

void flushAll() {
    Layer& l = layer();
    std::lock_guard g(l.streamMu);
    // streamMu is held during the walk, so the destructor of a stream waits until it is over.
    for (OutStream* s : l.streams) s->flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// ----- process and system ------------------------------------------------------------

SystemFacts systemFacts() {
    SystemFacts f;
    f.pid = int(::getpid());
    struct utsname u;
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &f.kernelMajor, &f.kernelMinor, &f.kernelPatch);
    struct sysinfo si;
    // totalram counts units of mem_unit bytes; it is widened first so that the product is formed
    // in 64 bits.
    if (::sysinfo(&si) == 0) f.totalPhysicalMemory = uint64_t(si.totalram) * si.mem_unit;
    struct rlimit rl;
    // A limit on the address space bounds private memory; without one the physical memory is
    // reported.
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) f.maxPrivateMemory = rl.rlim_cur;
    else f.maxPrivateMemory = f.totalPhysicalMemory;
    // Scheduler values: the calling thread's time slice and the round-robin
    // slice limit; Linux has no starvation wait.
    struct timespec q {};
    f.maxWait = 0;
    if (::sched_rr_get_interval(0, &q) == 0) f.minSlice = uint32_t(q.tv_sec * 1000 + q.tv_nsec / 1000000);
    f.maxSlice = f.minSlice;
    int fd = ::open("/proc/sys/kernel/sched_rr_timeslice_ms", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[32] = {};
        // The larger of the two values, so that maxSlice is not below minSlice. If the file cannot
        // be read, both are equal.
        if (::read(fd, buf, sizeof buf - 1) > 0) f.maxSlice = std::max(f.maxSlice, uint32_t(std::strtoul(buf, nullptr, 10)));
        ::close(fd);
    }
    f.bootDrive = 'C';
    f.priorityClass = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    f.priorityLevel = threadLevel();
    return f;
}

std::string argumentText(int argc, char** argv) {
    std::string r;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // A blank goes in front of each word, the first one too: the words a b and c give a blank,
        // "a b", a blank and c. A word that already contains a quote is passed on as it is,
        // without another pair around it.
        r += ' ';
        bool blank = a.find_first_of(" \t") != std::string_view::npos;
        bool quote = a.find_first_of("'\"") != std::string_view::npos;
        if (blank && !quote) {
            r += '"';
            r += a;
            r += '"';
        } else {
            r += a;
        }
    }
    return r;
}

std::string programPath(const char* argv0) {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink neither terminates the text nor tells when it was cut. A result that fills the
    // buffer may be cut, so argv0 is used instead.
    if (n > 0 && size_t(n) < buf.size()) {
        buf.resize(size_t(n));
        return toProgramPath(buf);
    }
    return argv0 ? std::string(argv0) : std::string();
}

std::optional<std::string> getEnv(const char* name) {
    const char* v = ::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::vector<std::string> environmentEntries() {
    std::vector<std::string> r;
    for (char** e = environ; e && *e; ++e) r.emplace_back(*e);
    return r;
}

std::string searchPathText() {
    const char* path = ::getenv("PATH");
    if (!path) return {};
    std::string r;
    for (std::string_view dir : splitAt(path, ':')) {
        if (dir.empty()) continue;
        if (!r.empty()) r += ';';
        if (dir[0] == '/') {
            std::string host(dir);
            while (host.size() > 1 && host.back() == '/') host.pop_back();
            std::string prog = toProgramPath(host);
            if (prog.size() > 3 && prog.back() == '\\') prog.pop_back();
            r += prog;
        } else {
            // Relative entries stay relative, their components joined by '\'.
            bool first = true;
            for (std::string_view c : splitAt(dir, '/')) {
                if (c.empty()) continue;
                if (!first) r += '\\';
                r += hostToProgName(c);
                first = false;
            }
        }
    }
    return r;
}

std::optional<std::string> extLibpath(bool) { return std::nullopt; }

std::time_t now() { return ::time(nullptr); }

int hundredths() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // From 0 to 99, as 10000000 ns are one hundredth of a second.
    return int(ts.tv_nsec / 10000000);
}

std::string formatLocalTime(std::time_t t, const char* format) {
    struct tm tm {};
    ::localtime_r(&t, &tm);
    std::string buf(256, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
        // strftime returns 0 both for a buffer that is too small and for an empty result. The
        // buffer therefore grows from 256 over 1024 and 4096 to 16384 characters before the result
        // is taken to be empty.
        if (n > 0 || format[0] == '\0') {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
    return {};
}

void sleepMs(unsigned ms) {
    // 2500 ms give 2 s and 500000000 ns. nanosleep writes the time left into the same variable, so
    // an interrupted sleep goes on for the rest and does not start over.
    struct timespec ts {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int setThreadPriority(int priorityClass, int delta) {
    if (priorityClass < 0 || priorityClass > 4) return kInvalidParameter;
    // Class 0 leaves the scheduling policy alone and just moves the level. Classes 2 to 4 share
    // the ordinary policy, whose priority field must be 0.
    if (priorityClass != 0) {
        struct sched_param sp {};
        int policy = priorityClass == 1 ? SCHED_IDLE : SCHED_OTHER;
        int rc = ::pthread_setschedparam(::pthread_self(), policy, &sp);
        if (rc != 0) return codeOf(rc);
    }
    // The delta moves the level within 0..31, as the original's does.
    threadLevel() = std::clamp(threadLevel() + delta, 0, 31);
    return kOk;
}

namespace {
void onSigint(int) {
    // Ctrl-C is ignored from here on, so that a second one cannot start the handler again on
    // another thread while this one cleans up.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ign, nullptr);
    static const char text[] = "TOLVAN116: ctrl-c detected causing tolvan to abort\r\n        ";
    // write and _exit may be called from a signal handler; stdio may not, since the interrupted
    // code could hold its lock. Text still buffered in the streams is therefore not written.
    ssize_t ignored = ::write(ctrlCFd, text, sizeof text - 1);
    (void)ignored;
    removePipeSockets();
    ::_exit(116);
}
}  // namespace

void installCtrlCHandler() {
    int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // Stored before the handler is installed, so its first call finds a usable descriptor.
    // Standard error serves when there is no terminal.
    ctrlCFd = fd >= 0 ? fd : 2;
    struct sigaction sa {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

int RunMutex::request() {
    m_.lock();
    // Recorded once the lock is held, so release can tell the owner without touching the mutex.
    // depth_ is changed by the owner alone and needs no atomic.
    owner_.store(std::this_thread::get_id());
    ++depth_;
    return kOk;
}

int RunMutex::release() {
    if (owner_.load() != std::this_thread::get_id()) return 288;   // not owner
    // The owner is cleared at the outermost release and before the unlock; afterwards it could
    // wipe out the entry of the next owner.
    if (--depth_ == 0) owner_.store(std::thread::id());
    m_.unlock();
    return kOk;
}

// ----- reserved memory ------------------------------------------------------------------

ReservedRange::~ReservedRange() { release(); }

int ReservedRange::reserve(size_t bytes) {
    release();
    if (bytes == 0) return kInvalidParameter;
    // Takes address space without access rights and asks, through MAP_NORESERVE, for no swap space
    // to be set aside. Touching it before commit raises SIGSEGV.
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 8;   // not enough memory
    base_ = static_cast<char*>(p);
    size_ = bytes;
    return kOk;
}

int ReservedRange::commit(size_t offset, size_t bytes) {
    // Written as a subtraction because offset + bytes could wrap around for huge values.
    if (!base_ || offset > size_ || bytes > size_ - offset) return kInvalidParameter;
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // mprotect needs an address on a page boundary, so the start moves down, and the kernel rounds
    // the length up. With 4096-byte pages, offset 5000 and 100 bytes give start 4096 and length
    // 1004, which opens one page.
    size_t start = offset / page * page;
    size_t end = offset + bytes;
    if (::mprotect(base_ + start, end - start, PROT_READ | PROT_WRITE) != 0) return 8;
    return kOk;
}

void ReservedRange::release() {
    if (base_) ::munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

// ----- extended attributes, children, copies ------------------------------------------------

namespace {
// Builds the EA image of a host path; false when its xattrs cannot be read.
bool eaImageOf(const std::string& host, std::string& image) {
    // Room for the total length, filled in at the end when it is known. The l forms of the calls
    // below read the attributes of a link itself and not of its target.
    image.assign(4, '\0');
    ssize_t len = ::llistxattr(host.c_str(), nullptr, 0);
    if (len < 0) return false;
    std::string names(size_t(len), '\0');
    if (len > 0) {
        len = ::llistxattr(host.c_str(), names.data(), names.size());
        if (len < 0) return false;
        names.resize(size_t(len));
    }
    size_t p = 0;
    while (p < names.size()) {
        const char* nm = names.c_str() + p;
        size_t nl = std::strlen(nm);
        p += nl + 1;
        // The user. prefix is a Linux naming rule and is cut off the EA name; attributes outside
        // it are not EAs.
        if (std::strncmp(nm, "user.", 5) != 0 || std::strcmp(nm, kDosAttrName) == 0) continue;
        ssize_t vl = ::lgetxattr(host.c_str(), nm, nullptr, 0);
        if (vl < 0) return false;
        std::string value(size_t(vl), '\0');
        if (vl > 0) {
            vl = ::lgetxattr(host.c_str(), nm, value.data(), value.size());
            if (vl < 0) return false;
            value.resize(size_t(vl));
        }
        std::string_view ea(nm + 5, nl - 5);
        // The record has one byte for the name length and two for the value length. An attribute
        // that does not fit makes the whole image fail instead of being cut short.
        if (ea.size() > 255 || value.size() > 65535) return false;
        // Layout: a zero byte, name length, value length low byte first, name, zero byte, value.
        // The name ab with the value xyz gives 0, 2, 3, 0, ab, 0, xyz, which is 10 bytes.
        image += '\0';
        image += char(ea.size());
        image += char(value.size() & 0xFF);
        image += char(value.size() >> 8);
        image += ea;
        image += '\0';
        image += value;
    }
    uint32_t total = uint32_t(image.size());
    // Low byte first: a total of 300 is stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) image[size_t(i)] = char((total >> (8 * i)) & 0xFF);
    return true;
}
}  // namespace

int readEaImage(std::string_view programPath, std::string& image) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    struct stat st;
    // Tells a missing file from unreadable attributes, since eaImageOf reports both as false.
    if (::lstat(host.c_str(), &st) != 0) return codeOf(errno);
    return eaImageOf(host, image) ? kOk : kAccessDenied;
}

int runProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return kInvalidParameter;
    // The program itself may be named in program syntax.
    std::string prog = argv[0];
    if (prog.size() >= 2 && prog[1] == ':') prog = toHostPath(prog);
    if (prog.empty()) return kPathNotFound;
    std::vector<char*> args;
    args.push_back(prog.data());
    // posix_spawn wants char* although it does not change the texts. The pointers stay valid
    // because prog and argv outlive the call.
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's error output goes to /dev/null; its input and normal output are inherited.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn does not search PATH, so the program has to be named with its path.
    int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return rc == ENOENT ? kFileNotFound : codeOf(rc);
    int status;
    // Waits for the child to end, but its exit status is not passed on: kOk says that it was
    // started and has ended.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 31;
    }
    // The child may have changed files, so listings read before it ended are given up.
    dropCache();
    return kOk;
}

int copyWithEas(std::string_view from, std::string_view to) {
    std::string src = toHostPath(from), dst = toHostPath(to);
    if (src.empty() || dst.empty()) return kPathNotFound;
    dropCache();
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return codeOf(errno);
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int e = errno;
        ::close(in);
        return codeOf(e);
    }
    // The source is open by now, so a missing source leaves the target untouched. A new target
    // gets mode 0600, and O_NOFOLLOW refuses one whose last component is a link.
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return codeOf(e);
    }
    int rc = kOk;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = codeOf(errno);
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            // write may take fewer bytes than offered; the rest is offered again until the block
            // is out.
            ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                rc = codeOf(errno);
                break;
            }
            off += w;
        }
        if (rc != kOk) break;
    }
    // User xattrs, DOSATTRIB included.
    if (rc == kOk) {
        ssize_t len = ::flistxattr(in, nullptr, 0);
        std::string names(len > 0 ? size_t(len) : 0, '\0');
        if (len < 0 || (len > 0 && (len = ::flistxattr(in, names.data(), names.size())) < 0)) {
            rc = kAccessDenied;
        } else {
            names.resize(size_t(len));
            for (size_t p = 0; p < names.size() && rc == kOk;) {
                const char* nm = names.c_str() + p;
                p += std::strlen(nm) + 1;
                if (std::strncmp(nm, "user.", 5) != 0) continue;
                // Asks for the size and then for the bytes; an empty value needs no second read
                // but is still set on the target. An attribute that cannot be read or set ends the
                // loop through rc.
                ssize_t vl = ::fgetxattr(in, nm, nullptr, 0);
                std::string v(vl > 0 ? size_t(vl) : 0, '\0');
                if (vl < 0 || (vl > 0 && (vl = ::fgetxattr(in, nm, v.data(), v.size())) < 0) ||
                    ::fsetxattr(out, nm, v.data(), size_t(vl), 0) != 0)
                    rc = kAccessDenied;
            }
        }
    }
    if (rc == kOk) {
        // Set after the data, because writing moves the times again. st was taken before the first
        // read, so the access time passed on is the one from before the copy.
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, ts);
    }
    ::close(in);
    // Some filesystems report a failed write as late as close, so its result counts unless an
    // earlier error is already known.
    if (::close(out) != 0 && rc == kOk) rc = codeOf(errno);
    return rc;
}

int forceDelete(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    // Removes the name itself, so for a link its target stays.
    if (::unlink(host.c_str()) != 0) return codeOf(errno);
    return kOk;
}

int createExclusive(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    // O_EXCL makes the test and the creation one step, so of several callers one succeeds and the
    // others get code 80 for an existing file.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return codeOf(errno);
    ::close(fd);
    return kOk;
}

void exitNow(int status) {
    // _exit skips the atexit handlers, so the sockets have to be removed here. Stream buffers are
    // not written either; flushAll has to come before this where their text matters.
    endPipes();
    ::_exit(status);
}

}  // namespace tolvan::os

// ----- named pipe and threads ---------------------------------------------------------

namespace tolvan::os {

namespace {

// Socket paths to remove when the process ends. Fixed storage, so that the
// Ctrl-C handler and _exit paths can walk it without allocating.
constexpr int kPipeSlots = 8;
struct PipeSlot {
    // State 1 shields a path that is still being copied: removePipeSockets and pathInUse read
    // slots in state 2 alone.
    std::atomic<int> state{0};   // 0 free, 1 being filled, 2 holds a path
    char path[sizeof(sockaddr_un::sun_path)] = {};
};
PipeSlot pipeSlots[kPipeSlots];
std::atomic<RunMutex*> exitMutex{nullptr};

// Held while a socket is made and from the end of the process on, so that a
// socket is never made after the sockets have been removed. Never
// destroyed: it stays locked while the process ends.
std::mutex& pipeCreation() {
    static std::mutex* m = new std::mutex;
    return *m;
}
bool pipesEnded = false;   // guarded by pipeCreation()

// Removes the sockets for good: no pipe is made after this. The first
// caller waits for a socket being made and keeps the lock.
void endPipes() {
    static std::atomic<bool> ending{false};
    // The first caller keeps the lock for good, so a second call has to skip it; otherwise it
    // would wait for ever.
    if (!ending.exchange(true)) {
        pipeCreation().lock();
        pipesEnded = true;
    }
    removePipeSockets();
}

void exitHandler() {
    endPipes();
    // Requested and not released, so threads that wait for this mutex stay stopped while the
    // process ends.
    if (RunMutex* m = exitMutex.load()) m->request();
}

// SIGTERM and SIGHUP end the process as they would, without the sockets.
void onEndSignal(int sig) {
    // Takes no lock and allocates nothing, as a handler requires. The signal raised afterwards is
    // blocked while this handler runs and has its default effect once it returns.
    removePipeSockets();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void registerExitHandler() {
    static std::once_flag once;
    // Runs once, so that atexit holds one entry however many pipes and mutexes are registered.
    std::call_once(once, [] {
        std::atexit(exitHandler);
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction old {};
            // A signal that is ignored (nohup) stays ignored.
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
                struct sigaction sa {};
                sa.sa_handler = onEndSignal;
                sigemptyset(&sa.sa_mask);
                ::sigaction(sig, &sa, nullptr);
            }
        }
    });
}

// Returns the slot number, or -1 when all eight are taken, which create reports as kPipeBusy. The
// path must fit with its terminator; pipeSocketPath has refused longer ones.
int claimPipeSlot(const std::string& path) {
    registerExitHandler();
    for (int i = 0; i < kPipeSlots; ++i) {
        int expected = 0;
        if (pipeSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pipeSlots[i].path, path.c_str(), path.size() + 1);
            pipeSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void freePipeSlot(int slot) {
    if (slot >= 0) pipeSlots[slot].state.store(0);
}

bool pathInUse(const std::string& path) {
    for (PipeSlot& s : pipeSlots)
        if (s.state.load() == 2 && path == s.path) return true;
    return false;
}

// The name after "\PIPE\": one component, no separators.
bool pipeComponent(std::string_view pipeName, std::string& out) {
    constexpr std::string_view kPrefix = "\\PIPE\\";
    // The prefix alone is not a name. Its letters may be in either case, while the name after it
    // keeps the case given.
    if (pipeName.size() <= kPrefix.size()) return false;
    for (size_t i = 0; i < kPrefix.size(); ++i)
        if (upperAscii(pipeName[i]) != kPrefix[i]) return false;
    std::string_view rest = pipeName.substr(kPrefix.size());
    // The rest becomes the last component of a host path. Separators and the two dot names would
    // lead out of the pipe directory, and a zero byte would cut the path short.
    if (rest == "." || rest == ".." || rest.find_first_of("\\/") != std::string_view::npos ||
        rest.find('\0') != std::string_view::npos)
        return false;
    out = rest;
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void closeFd(int& fd) {
    // Marked as closed, so that a second call does not close a number that has been given out
    // again in the meantime.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Code of a failed socket call on a connection.
int pipeCodeOf(int err) {
    switch (err) {
    case EPIPE: case ECONNRESET: case ENOTCONN: return kBrokenPipe;
    default: return codeOf(err);
    }
}

void removePipeSockets() {
    // The slots keep their state, so a repeated call merely finds the files already gone.
    for (PipeSlot& s : pipeSlots)
        if (s.state.load() == 2) ::unlink(s.path);
}

}  // namespace

int pipeDirectory(std::string& hostDir) {
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, and a directory under /tmp with the user id in its name is used
    // instead.
    if (xdg && xdg[0] == '/') {
        hostDir = xdg;
        while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
        return kOk;
    }
    std::string dir = "/tmp/tolvan-" + std::to_string(unsigned(::getuid()));
    int rc = ensurePrivateDir(dir);
    if (rc == kOk) hostDir = dir;
    return rc;
}

int ensurePrivateDir(const std::string& hostDir) {
    // A directory that is already there is accepted at this step; its owner and mode are looked at
    // below.
    if (::mkdir(hostDir.c_str(), 0700) != 0 && errno != EEXIST) return codeOf(errno);
    // Opened without following a link, so that the checks and the mode
    // change are made on the directory itself.
    int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kPathNotFound : kAccessDenied;
    struct stat st;
    int rc = kOk;
    // A directory of another owner is refused; one of our own with a different mode is set to
    // 0700.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) rc = kAccessDenied;
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) rc = kAccessDenied;
    ::close(fd);
    return rc;
}

int pipeSocketPath(std::string_view pipeName, std::string& hostPath) {
    std::string name;
    if (!pipeComponent(pipeName, name)) return kInvalidName;
    std::string dir;
    if (int rc = pipeDirectory(dir); rc != kOk) return rc;
    hostPath = dir + "/" + name;
    // Refused here so that claimPipeSlot and fillAddress can copy the path and its terminator into
    // arrays of this size.
    if (hostPath.size() >= sizeof(sockaddr_un::sun_path)) return kNameTooLong;
    return kOk;
}

NamedPipe::~NamedPipe() { close(); }

int NamedPipe::create(std::string_view pipeName) {
    close();
    std::string path;
    if (int rc = pipeSocketPath(pipeName, path); rc != kOk) return rc;
    registerExitHandler();
    // Held until create returns, so that the tests, the removal of an old socket and the bind are
    // one step for the threads of this process.
    std::lock_guard creating(pipeCreation());
    if (pipesEnded) return kPipeBusy;
    // Tested before the old socket is removed; otherwise a second pipe of this name would unlink
    // the socket of the first.
    if (pathInUse(path)) return kPipeBusy;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return kNameTooLong;
    // A socket left by an ended process that had the same id is replaced;
    // anything else of that name is left alone.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return kAccessDenied;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return codeOf(errno);
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return codeOf(errno);
    // Claimed before bind, so that a signal arriving right after it finds the path and removes the
    // socket.
    int slot = claimPipeSlot(path);
    if (slot < 0) {
        ::close(fd);
        return kPipeBusy;
    }
    int rc = kOk;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        rc = errno == EADDRINUSE ? kPipeBusy : codeOf(errno);
        ::close(fd);
        // The path is not unlinked here: a failed bind has made no socket, and the name may belong
        // to another process.
        freePipeSlot(slot);
        return rc;
    }
    // Nobody can connect before listen(), so the mode is set in time.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0) rc = codeOf(errno);
    listenFd_ = fd;
    slot_ = slot;
    path_ = path;
    // The members are set first, so that close can undo the descriptor, the socket file and the
    // slot together.
    if (rc != kOk) close();
    return rc;
}

int NamedPipe::connect() {
    // True again after a client was accepted, since the listening socket is closed then; a further
    // connect needs a new create.
    if (listenFd_ < 0) return kPipeNotConnected;
    int fd;
    do fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return codeOf(errno);
    clientFd_ = fd;
    closeFd(listenFd_);   // one instance: further clients are refused
    return kOk;
}

int NamedPipe::read(std::string& message, size_t maxBytes) {
    message.clear();
    if (clientFd_ < 0) return kPipeNotConnected;
    // The socket keeps message borders: one recv gives one message, and what goes beyond maxBytes
    // is dropped, not kept for the next call.
    message.resize(maxBytes);
    ssize_t n;
    do n = ::recv(clientFd_, message.data(), maxBytes, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int e = errno;
        message.clear();
        return pipeCodeOf(e);
    }
    message.resize(size_t(n));
    if (n == 0) {
        // An empty message or the end of the connection: the socket shows
        // a hang-up only in the second case.
        pollfd p{clientFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) return kBrokenPipe;
    }
    return kOk;
}

int NamedPipe::write(std::string_view message, size_t& written) {
    written = 0;
    if (clientFd_ < 0) return kPipeNotConnected;
    ssize_t n;
    // MSG_NOSIGNAL turns a vanished reader into EPIPE, reported as kBrokenPipe, instead of a
    // SIGPIPE that would end the process.
    do n = ::send(clientFd_, message.data(), message.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return pipeCodeOf(errno);
    written = size_t(n);
    return kOk;
}

void NamedPipe::disconnect() { closeFd(clientFd_); }

void NamedPipe::close() {
    disconnect();
    closeFd(listenFd_);
    // slot_ is set after a successful bind, so the path unlinked is that of a socket this object
    // made. The file goes before the slot, so a signal in between can still find the path.
    if (slot_ >= 0) {
        ::unlink(path_.c_str());
        freePipeSlot(slot_);
        slot_ = -1;
    }
    path_.clear();
}

PipeClient::~PipeClient() { close(); }

int PipeClient::open(std::string_view pipeName) {
    close();
    std::string path;
    if (int rc = pipeSocketPath(pipeName, path); rc != kOk) return rc;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return kNameTooLong;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return codeOf(errno);
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int e = errno;
        ::close(fd);
        // No socket file means no such pipe. A refused connection means that the file is there but
        // its owner no longer listens, as after connect has taken its one client, and is reported
        // as busy.
        return e == ENOENT ? kFileNotFound : e == ECONNREFUSED ? kPipeBusy : codeOf(e);
    }
    fd_ = fd;
    return kOk;
}

int PipeClient::transact(std::string_view query, std::string& reply, int timeoutMs) {
    reply.clear();
    if (fd_ < 0) return kPipeNotConnected;
    if (::send(fd_, query.data(), query.size(), MSG_NOSIGNAL) < 0) return pipeCodeOf(errno);
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return 640;   // time-out
    if (ready < 0) return codeOf(errno);
    // The size of the waiting message first, then the message.
    ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return pipeCodeOf(errno);
    // A hang-up can be reported while a reply is still waiting, so it counts as a broken pipe just
    // when there is nothing to read.
    if (size == 0 && (p.revents & (POLLHUP | POLLERR))) return kBrokenPipe;
    reply.resize(size_t(size));
    ssize_t n = ::recv(fd_, reply.data(), reply.size(), 0);
    if (n < 0) return pipeCodeOf(errno);
    reply.resize(size_t(n));
    return kOk;
}

void PipeClient::close() { closeFd(fd_); }

void keepAtExit(RunMutex& mutex) {
    registerExitHandler();
    // The address is kept, so the mutex has to live until the exit handlers have run.
    exitMutex.store(&mutex);
}

// ----- threads

struct Thread::State {
    std::function<void()> body;
    pthread_t handle{};
    std::mutex m;
    std::condition_variable cv;
    pid_t tid = 0;           // host thread id, known once the thread runs
    // Uses the numbers of callerRank, 1 for idle and 2 for regular, so that setPriority can
    // compare the two.
    int priorityClass = 2;
    int level = 0;
};

namespace {
void* threadEntry(void* arg) {
    // The thread holds its own reference, so the state lives on when the Thread object is detached
    // and destroyed.
    std::shared_ptr<Thread::State> st(std::move(*static_cast<std::shared_ptr<Thread::State>*>(arg)));
    delete static_cast<std::shared_ptr<Thread::State>*>(arg);
    {
        std::lock_guard g(st->m);
        // start waits for this value, because setPriority and niceValue need it.
        st->tid = pid_t(::syscall(SYS_gettid));
    }
    st->cv.notify_all();
    // Moved to a local, so that what the function captured is released when the thread ends and
    // not with the Thread object.
    std::function<void()> body = std::move(st->body);
    body();
    return nullptr;
}

// The calling thread's standing: class (1 idle, 2 regular) and level.
int callerRank() {
    int cls = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    // The factor 32 puts the class above the level: idle with level 31 is 63, regular with level 0
    // is 64.
    return cls * 32 + threadLevel();
}
}  // namespace

Thread::~Thread() {
    // Waits for the body to finish, unless the thread was joined or detached before.
    if (joinable_) join();
}

int Thread::start(std::function<void()> body, size_t stackBytes) {
    if (joinable_) return kInvalidParameter;
    auto st = std::make_shared<State>();
    st->body = std::move(body);
    // A new thread inherits its creator's scheduling policy, so the record starts from the
    // caller's class.
    st->priorityClass = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    st->level = threadLevel();
#if defined(__SANITIZE_ADDRESS__)
    stackBytes *= 4;   // the sanitizer's red zones make every frame larger
#endif
    size_t minimum = size_t(PTHREAD_STACK_MIN);
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and not below the system's minimum: with 4096-byte pages and a
    // minimum of 16384, a request of 20000 gives 20480.
    size_t stack = (std::max(stackBytes, minimum) + page - 1) / page * page;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return 8;
    int rc = ::pthread_attr_setstacksize(&attr, stack);
    // pthread_create carries a plain pointer, so the reference travels in a heap object.
    // threadEntry deletes it; when no thread was made, the branch below does.
    auto* arg = new std::shared_ptr<State>(st);
    if (rc == 0) rc = ::pthread_create(&st->handle, &attr, threadEntry, arg);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return rc == EAGAIN ? 164 : rc == ENOMEM ? 8 : codeOf(rc);
    }
    std::unique_lock lock(st->m);
    // The predicate also covers a thread that had set its id before this wait began.
    st->cv.wait(lock, [&] { return st->tid != 0; });
    lock.unlock();
    state_ = std::move(st);
    joinable_ = true;
    return kOk;
}

void Thread::join() {
    if (!joinable_) return;
    ::pthread_join(state_->handle, nullptr);
    joinable_ = false;
}

void Thread::detach() {
    if (!joinable_) return;
    ::pthread_detach(state_->handle);
    joinable_ = false;
}

int Thread::setPriority(int priorityClass, int delta) {
    if (!state_) return kInvalidParameter;
    if (priorityClass < 0 || priorityClass > 4) return kInvalidParameter;
    State& st = *state_;
    if (priorityClass != 0) {
        struct sched_param sp {};
        int policy = priorityClass == 1 ? SCHED_IDLE : SCHED_OTHER;
        if (int rc = ::pthread_setschedparam(st.handle, policy, &sp); rc != 0) return codeOf(rc);
        st.priorityClass = priorityClass == 1 ? 1 : 2;
    }
    st.level = std::clamp(st.level + delta, 0, 31);
    // The nice value follows the standing relative to the caller.
    errno = 0;
    int callerNice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    if (errno == 0) {
        int rank = st.priorityClass * 32 + st.level, mine = callerRank();
        // Moves one step from the caller's nice value: with the caller at 0, a higher rank asks
        // for -1 and a lower one for 1. The result is kept within the range Linux accepts.
        int nice = std::clamp(callerNice + (rank > mine ? -1 : rank < mine ? 1 : 0), -20, 19);
        ::setpriority(PRIO_PROCESS, id_t(st.tid), nice);   // best effort
    }
    return kOk;
}

int Thread::priorityClass() const { return state_ ? state_->priorityClass : 0; }
int Thread::priorityLevel() const { return state_ ? state_->level : 0; }

int Thread::niceValue() const {
    if (!state_) return 0;
    // -1 is a valid nice value as well as the error result, so errno is cleared first and decides.
    errno = 0;
    int n = ::getpriority(PRIO_PROCESS, id_t(state_->tid));
    return errno == 0 ? n : 0;
}

}  // namespace tolvan::os
