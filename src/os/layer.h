// Internal to the system layer: the state its services share (the drive
// table, the listing cache, the open streams), program paths as parsed and
// resolved, directory listings, entry facts, and the helpers the service
// files call across each other. Nothing outside src/os/ includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/ascii.h"
#include "os/codes.h"
#include "os/dir_refs.h"
#include "os/drives.h"
#include "os/entry_info.h"
#include "os/paths.h"
#include "os/streams.h"
#include "os/sys.h"
#include "os/times.h"

namespace tolvan::os {

inline constexpr const char* kDosAttrName = "user.DOSATTRIB";

// Original-style code of a failed system call.
int codeOf(int err);

// Host name <-> program-side component: `\` in host names shows as `/`,
// and a control character as `?` (so that one entry is always one line).
// Only the first mapping can be undone: a shown name with `?` in it may
// stand for several host names.
std::string hostToProgName(std::string_view h);
std::string progToHostName(std::string_view p);
// True when the host name holds a control character (0x01-0x1F, 0x7F).
bool hasControlChar(std::string_view h);

// One entry of a read directory, its metadata computed when first needed.
// The names point into the listing's name store (each zero-terminated).
struct ListedEntry {
    std::string_view host;   // name as stored
    std::string_view prog;   // program-side spelling
    std::string_view upper;  // upper-cased program-side name (sort key)
    bool infoDone = false;
    bool infoOk = false;
    int infoErr = 0;  // errno of a failed statx
    uint64_t dev = 0, ino = 0;
    FileInfo info;  // all but the name
    // The data of a regular file read ahead for the content search (its
    // whole size as listed), until the walk takes it.
    std::shared_ptr<const std::string> content;
};

// A directory read once: sorted entries, `.` and `..` first. It keeps a
// descriptor of its own for the facts of its entries.
struct Listing {
    DirRef dir = kNoDir;
    int fd = -1;
    bool stable = false;  // may be reused by a later search
    // Taken last, from the workers (who closed its descriptor): the walk's
    // next look at the same directory may reuse it as it is.
    bool secondLook = false;
    uint64_t ino = 0, dev = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    std::string names;  // every entry's names, one allocation
    std::vector<ListedEntry> entries;
    // The directory's own facts as a query of it gives them (named by its
    // stored name), taken through the listing's descriptor after reading.
    bool selfDone = false;
    bool selfOk = false;
    FileInfo self;
    // The directory's statx taken right after its names were read (for
    // computeAll, which follows at once).
    bool haveSelfStat = false;
    struct statx selfStat {};
    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    // The descriptor is the directory table's (a worker reads through the
    // descriptor it has pinned): not closed here.
    bool borrowedFd = false;
    ~Listing() {
        if (fd >= 0 && !borrowedFd) sys().close(fd);
    }
};

// A directory the layer has met. A root is named by its absolute host
// path; every other directory by its stored name in its parent.
struct DirRecord {
    DirRef parent = kNoDir;
    std::string name;
    bool follow = false;  // reached through a typed path: a final link is followed
    bool known = false;   // identity recorded
    uint64_t dev = 0, ino = 0;
    int fd = -1;                            // open descriptor (O_RDONLY, or O_PATH when unreadable)
    bool readable = false;                  // fd is O_RDONLY: the directory can be listed
    int pins = 0;                           // users of fd right now; never evicted while pinned
    DirRef older = kNoDir, newer = kNoDir;  // the list of open descriptors, oldest first
};

// The directory descriptors kept open by default: a share of the
// process's descriptor limit (the rest is room for the standard streams,
// output files, the monitor socket, listings and the workers), 4 to 128.
size_t defaultOpenDirLimit();
// The soft limit of descriptors of the process.
size_t descriptorLimit();

// The layer's run-wide record.
struct Layer {
    std::mutex driveMu;
    bool drivesLoaded = false;
    std::vector<DriveMapping> drives;

    // Directories: the table (index 0 unused), its index by parent and
    // name, and the open descriptors from least to most recently used.
    std::mutex dirMu;
    std::vector<DirRecord> dirs = std::vector<DirRecord>(1);
    std::unordered_map<std::string, DirRef> dirIndex;
    DirRef oldestOpen = kNoDir, newestOpen = kNoDir;
    size_t openDirs = 0;
    size_t openDirLimit = defaultOpenDirLimit();

    std::mutex cacheMu;
    std::vector<std::shared_ptr<Listing>> cache;  // most recent last

    std::mutex streamMu;
    std::set<OutStream*> streams;

    std::atomic<bool> xattrAt{true};  // the *xattrat calls are available
};

// Priority level of the calling thread, as last set (0 to 31).
int& threadLevel();
Layer& layer();
// Forgets every cached listing (after the layer changed the disk).
void dropCache();

// Removes the sockets of the open pipes (async-signal-safe).
void removePipeSockets();
// The same for good at the end of the process: no pipe is made after it.
void endPipes();

// ----- drives

std::optional<std::string> driveHostDir(char letter);
std::string hostCwd();
// Drive letter and components (program-side) of a host path.
void hostToDrive(std::string_view host, char& letter, std::vector<std::string>& comps);
// Current directory components of a drive (cwd for its own drive).
std::vector<std::string> currentComps(char letter);

// ----- directories by reference

// The directory of a root host path, or a child of a known directory. A
// child whose identity (device, inode) is given and differs from the one
// recorded is a new directory at the same name: the record starts over.
DirRef rootDirRef(const std::string& hostPath);
DirRef childDirRef(DirRef parent, std::string_view name, bool follow, uint64_t dev = 0, uint64_t ino = 0);

// A directory's name as stored in its parent ("" for a root).
std::string storedDirName(DirRef dir);

// A directory's descriptor, pinned while this object lives (opened, or
// reopened from the parent chain with its identity checked, on demand).
// fd() is -1 when it cannot be opened; error() is then the errno.
class DirFd {
  public:
    explicit DirFd(DirRef dir);
    ~DirFd();
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int fd() const { return fd_; }
    int error() const { return err_; }
    bool readable() const { return readable_; }
    // Opened by this pin, not taken from the table: no one else has used
    // the descriptor yet.
    bool opened() const { return opened_; }

  private:
    DirRef dir_;
    int fd_ = -1;
    int err_ = 0;
    bool readable_ = false;
    bool opened_ = false;
};

// openat through the layer's table; when the process is out of descriptors
// (EMFILE, ENFILE), the unpinned directory descriptors and the cached
// listings are given up and the call is tried once more. -1 with errno.
int openDescriptor(int dirfd, const char* name, int flags, mode_t mode = 0);

// Opens an entry of a directory: openat relative to the pinned directory.
// Returns the descriptor or -1 with errno.
int openEntryAt(const EntryRef& e, int flags);

// ----- program paths

struct ProgPath {
    bool unc = false;
    bool badDrive = false;
    char letter = 'C';
    std::vector<std::string> comps;  // lexically resolved, as typed
};

ProgPath parseProg(std::string_view path);

// A typed path resolved against the disk, component by component: exact
// names first, then the first entry equal without regard to case; links
// in directory components are followed.
struct Resolved {
    DirRef dir = kNoDir;  // the directory holding the last component (the path itself for a root)
    std::string name;     // the last component as stored (as typed when missing); empty for a root
    std::string host;     // host path
    std::string prog;     // program path as stored ("C:" + "\comp"...); a root is "C:\"
    bool parentMissing = false;
    bool exists = false;  // the last component exists (a dangling link counts)
};
Resolved resolveParsed(const ProgPath& pp);

// ----- listings

// Index of the entry of a listing named `name` (program-side): exact first,
// then the first equal without regard to case. -1 when absent.
long findInListing(const Listing& li, std::string_view name);
// The listing of a directory: one read ahead, or the cached one while the
// directory is unchanged, else a new read. 0, 3, 5 or kListingFailed, with
// the errno of a failure in `err`.
int listingOf(DirRef dir, std::shared_ptr<Listing>& out, int& err);
// Reads a directory into a sorted listing (no cache); `base` is its pinned
// descriptor. The listing opens a descriptor of its own, or with `borrow`
// reads through `base` itself from its start (for a reader that holds the
// pin while it uses the listing's descriptor and no other thread reads the
// directory meanwhile). As listingOf.
int readListing(DirRef dir, int base, std::shared_ptr<Listing>& out, int& err, bool borrow = false);
// Keeps a listing in the small cache of recent ones.
void keepListing(const std::shared_ptr<Listing>& li);
// The code of a listing that failed with errno `err`: 5 for access, 3 for
// a directory that is not there (any more), else kListingFailed.
int codeOfListing(int err);
// The listing of a directory the read-ahead workers took on: waits while
// one reads it; false when none did.
bool takeReadAhead(DirRef dir, std::shared_ptr<Listing>& out, int& rc, int& err);
// Fills an entry's information on first use.
void computeEntry(const Listing& li, ListedEntry& e);
// Fills the directory's own facts on first use; false when its descriptor
// cannot be examined.
bool computeSelf(Listing& li);
// An entry's facts as a listing holds them.
struct ListedFacts {
    FileInfo info;
    uint64_t dev = 0, ino = 0;
};
// Every fact of a listing at once, for a reader that lets its descriptor go
// after: the entries, the directory's own facts and, from the same statx
// and xattrs, its `.` entry; its `..` entry from `parent` when given (the
// facts of the directory it is listed in, as its `..` entry shows them).
// Returns the directory's facts as the `..` entries of its subdirectories
// show them, or none when they could not be taken.
std::shared_ptr<const ListedFacts> computeAll(Listing& li, const ListedFacts* parent);
// The most recent cached listing of a directory, or none.
std::shared_ptr<Listing> cachedListing(DirRef dir);

// ----- entry facts

struct XattrFacts {
    bool hasDosAttr = false;
    uint32_t dosAttr = 0;
    uint32_t imageSize = 4;  // S
    bool any = false;
    int error = 0;  // errno when the xattrs could not be read (the rest is then incomplete)
};

// Where the xattrs of an entry are read: a name relative to an open
// directory (or an absolute path with AT_FDCWD), so that a walk does not make
// the kernel resolve the whole path again for every entry. Without the
// *xattrat calls the name is reached through /proc/self/fd, which also
// serves paths longer than the system's limit.
struct XattrTarget {
    int dirfd = AT_FDCWD;
    const char* name = "";  // relative to dirfd; "" is the directory itself
    bool follow = false;    // follow a final symbolic link
    std::string pathForm() const;
};

// Reads the xattr names (and what the attributes and EA sizes need) of an
// entry, following a final link only when the target says so.
XattrFacts xattrFacts(const XattrTarget& t);
PackedStamp packTs(const struct statx_timestamp& ts);
// Fills `out` (all but the name) from statx data and the xattrs of `xt`.
void fillInfo(const struct statx& sx, const XattrTarget& xt, std::string_view name, FileInfo& out);
// The same with the xattr facts read already (none for a link).
void fillInfoFrom(const struct statx& sx, const XattrFacts& xf, std::string_view name, FileInfo& out);
bool statAt(int dirfd, const char* name, int flags, struct statx& sx);

// ----- times

// Host time of a packed local stamp.
std::time_t unpackLocal(PackedStamp s);

}  // namespace tolvan::os
