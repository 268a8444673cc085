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
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/ascii.h"
#include "os/codes.h"
#include "os/drives.h"
#include "os/entry_info.h"
#include "os/paths.h"
#include "os/streams.h"
#include "os/times.h"

namespace tolvan::os {

inline constexpr const char* kDosAttrName = "user.DOSATTRIB";

// Original-style code of a failed system call.
int codeOf(int err);

// Host name <-> program-side component: `\` in host names shows as `/`.
std::string hostToProgName(std::string_view h);
std::string progToHostName(std::string_view p);

// One entry of a read directory, its metadata computed when first needed.
// The names point into the listing's name store (each zero-terminated).
struct ListedEntry {
    std::string_view host;    // name as stored
    std::string_view prog;    // program-side spelling
    std::string_view upper;   // upper-cased program-side name (sort key)
    bool infoDone = false;
    bool infoOk = false;
    FileInfo info;            // all but the name
};

// A directory read once: sorted entries, `.` and `..` first.
struct Listing {
    std::string key;       // upper-cased program path of the directory
    std::string progDir;   // program path as stored ("C:" for a root)
    std::string hostDir;   // host path ("/" for the root)
    int dirfd = -1;
    bool stable = false;   // may be reused by a later search
    uint64_t ino = 0;
    uint32_t devMajor = 0, devMinor = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    std::string names;        // every entry's names, one allocation
    std::vector<ListedEntry> entries;
    ~Listing() {
        if (dirfd >= 0) ::close(dirfd);
    }
};

// The layer's run-wide record.
struct Layer {
    std::mutex driveMu;
    bool drivesLoaded = false;
    std::vector<DriveMapping> drives;

    std::mutex cacheMu;
    std::vector<std::shared_ptr<Listing>> cache;   // most recent last

    // The directory text of the last full name answered from a listing, so
    // that the names of one directory are not parsed and mapped again and
    // again. Valid while that listing is still in the cache.
    std::string lastDirText;
    std::shared_ptr<Listing> lastDirListing;
    size_t lastDirIndex = 0;   // entry found last: the walk asks in order

    std::mutex streamMu;
    std::set<OutStream*> streams;

    std::atomic<bool> xattrAt{true};   // the *xattrat calls are available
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

// ----- program paths

struct ProgPath {
    bool unc = false;
    bool badDrive = false;
    char letter = 'C';
    std::vector<std::string> comps;   // lexically resolved, as typed
};

ProgPath parseProg(std::string_view path);
// Upper-cased cache key of the first n components.
std::string keyOf(char letter, const std::vector<std::string>& comps, size_t n);

struct Resolved {
    std::string host;
    std::string prog;   // program path as stored ("C:" + "\comp"...); root is "C:\"
    bool parentMissing = false;
};

// Resolves parsed components against the disk.
Resolved resolveParsed(const ProgPath& pp);

// ----- listings

std::shared_ptr<Listing> cachedListing(const std::string& key);
// Index of the entry of a listing named `name` (program-side): exact first,
// then the first equal without regard to case. -1 when absent.
long findInListing(const Listing& li, std::string_view name);
// The listing of a host directory: the cached one while the directory is
// unchanged, else a new read.
int listingOf(const std::string& key, const std::string& hostDir, const std::string& progDir,
              std::shared_ptr<Listing>& out);
// Reads a host directory into a sorted listing and keeps it in the cache.
int readListing(const std::string& key, const std::string& hostDir, const std::string& progDir,
                std::shared_ptr<Listing>& out);
int listDirectory(const ProgPath& pp, std::shared_ptr<Listing>& out);
// Looks one name (program-side) up in a host directory: exact first, then
// the first entry in directory order equal without regard to case. Returns
// the stored host name or nullopt.
std::optional<std::string> lookupName(const std::string& key, const std::string& hostDir,
                                      const std::string& progDir, const std::string& progName);
// Fills an entry's information on first use.
void computeEntry(const Listing& li, ListedEntry& e);

// ----- entry facts

struct XattrFacts {
    bool hasDosAttr = false;
    uint32_t dosAttr = 0;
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
    std::string pathForm() const {
        if (dirfd == AT_FDCWD) return name;
        std::string p = *dirPath;
        if (*name == '\0') return p;
        if (p != "/") p += '/';
        p += name;
        return p;
    }
};

// Reads the xattr names (and what the attributes and EA sizes need) of an
// entry, following a final link only when the target says so.
XattrFacts xattrFacts(const XattrTarget& t);
PackedStamp packTs(const struct statx_timestamp& ts);
// Fills `out` (all but the name) from statx data and the xattrs of `xt`.
void fillInfo(const struct statx& sx, const XattrTarget& xt, std::string_view name, FileInfo& out);
bool statAt(int dirfd, const char* name, int flags, struct statx& sx);

// ----- times

// Host time of a packed local stamp.
std::time_t unpackLocal(PackedStamp s);

}  // namespace tolvan::os
