// The table of directories by reference and its bounded set of open
// descriptors.
#include "os/dir_refs.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// The parent's raw bytes come first at a fixed width, so the name needs no separator and two
// different (parent, name) pairs cannot produce the same key.
std::string indexKey(DirRef parent, std::string_view name) {
    std::string k(reinterpret_cast<const char*>(&parent), sizeof parent);
    k += name;
    return k;
}

// ----- the list of open descriptors (all under dirMu)

void unlinkOpen(Layer& l, DirRef d) {
    // The link tests here and in pushNewest read a reference as a truth value, which works only
    // while kNoDir is zero. A record with no neighbour on one side is an end of the list, so the
    // matching end pointer moves instead.
    DirRecord& r = l.dirs[d];
    if (r.older)
        l.dirs[r.older].newer = r.newer;
    else
        l.oldestOpen = r.newer;
    if (r.newer)
        l.dirs[r.newer].older = r.older;
    else
        l.newestOpen = r.older;
    r.older = r.newer = kNoDir;
}

void pushNewest(Layer& l, DirRef d) {
    DirRecord& r = l.dirs[d];
    r.older = l.newestOpen;
    r.newer = kNoDir;
    if (l.newestOpen)
        l.dirs[l.newestOpen].newer = d;
    else
        l.oldestOpen = d;
    l.newestOpen = d;
}

// Callers check pins first, as a pinned descriptor may be in use outside dirMu. A record already
// closed is left alone, which keeps openDirs equal to the length of the open list.
void closeRecord(Layer& l, DirRef d) {
    DirRecord& r = l.dirs[d];
    if (r.fd < 0) return;
    unlinkOpen(l, d);
    sys().close(r.fd);
    r.fd = -1;
    l.openDirs -= 1;
}

// Closes the least recently used unpinned descriptors beyond the limit.
void evict(Layer& l) {
    // Pinned records are passed over, so the count can stay above the limit; ~DirFd runs this
    // again once a pin is gone.
    DirRef d = l.oldestOpen;
    while (l.openDirs > l.openDirLimit && d != kNoDir) {
        // Taken before closeRecord, which clears the links of d.
        DirRef next = l.dirs[d].newer;
        if (l.dirs[d].pins == 0) closeRecord(l, d);
        d = next;
    }
}

// Closes every unpinned directory descriptor: room for a new descriptor
// when the process has none left.
void shedLocked(Layer& l) {
    DirRef d = l.oldestOpen;
    while (d != kNoDir) {
        DirRef next = l.dirs[d].newer;
        if (l.dirs[d].pins == 0) closeRecord(l, d);
        d = next;
    }
}

bool outOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// openat under dirMu, retried once after shedding when out of descriptors.
int openLocked(Layer& l, int base, const char* name, int flags) {
    int fd = sys().openat(base, name, flags, 0);
    if (fd < 0 && outOfDescriptors(errno)) {
        // The base descriptor survives the shedding because pinOpen holds a pin on the parent;
        // AT_FDCWD needs none.
        shedLocked(l);
        dropCache();
        fd = sys().openat(base, name, flags, 0);
    }
    return fd;
}

// Opens a directory's descriptor if needed (its parent first) and pins it.
// Returns the descriptor, or -1 with errno.
int pinOpen(Layer& l, DirRef d, bool& readable) {
    // The recursion climbs to an open ancestor or a root record, then opens downwards, each step
    // relative to its parent's descriptor. For a/b/c with only a open, b is opened from a and c
    // from b.
    DirRecord* r = &l.dirs[d];
    if (r->fd >= 0) {
        unlinkOpen(l, d);
        pushNewest(l, d);
        r->pins += 1;
        readable = r->readable;
        return r->fd;
    }
    int base = AT_FDCWD;
    DirRef parent = r->parent;
    if (parent != kNoDir) {
        bool parentReadable;
        base = pinOpen(l, parent, parentReadable);
        if (base < 0) return -1;
        r = &l.dirs[d];
    }
    const int nofollow = r->follow ? 0 : O_NOFOLLOW;
    // Listing a directory leaves its access time alone where allowed.
    const std::string name = r->name;
    int fd = openLocked(l, base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME | nofollow);
    // O_NOATIME is refused with EPERM when the caller does not own the directory, so the open is
    // repeated without it.
    if (fd < 0 && errno == EPERM) fd = openLocked(l, base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
    // Set before the O_PATH attempt: a descriptor from that one serves as a base for further
    // lookups but cannot list the directory.
    readable = fd >= 0;
    // A directory without read permission can still be passed through.
    if (fd < 0 && errno == EACCES) fd = openLocked(l, base, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow);
    int err = errno;
    if (parent != kNoDir) l.dirs[parent].pins -= 1;
    r = &l.dirs[d];
    if (fd < 0) {
        errno = err;
        return -1;
    }
    struct stat st;
    if (sys().fstat(fd, &st) != 0) {
        err = errno;
        sys().close(fd);
        errno = err;
        return -1;
    }
    if (r->known && (uint64_t(st.st_dev) != r->dev || uint64_t(st.st_ino) != r->ino)) {
        // Another directory now stands at this name: not the one listed.
        sys().close(fd);
        errno = ESTALE;
        return -1;
    }
    r->known = true;
    r->dev = uint64_t(st.st_dev);
    r->ino = uint64_t(st.st_ino);
    r->fd = fd;
    r->readable = readable;
    // Assigned, not incremented: descriptors are closed only at zero pins, so a record without one
    // has none. The pin has to be set before evict runs, which could otherwise close the
    // descriptor about to be returned.
    r->pins = 1;
    pushNewest(l, d);
    l.openDirs += 1;
    evict(l);
    return fd;
}

DirRef addRecord(Layer& l, DirRef parent, std::string_view name, bool follow) {
    std::string key = indexKey(parent, name);
    auto it = l.dirIndex.find(key);
    // An existing record is returned unchanged, so the follow flag of the first registration stays
    // in force.
    if (it != l.dirIndex.end()) return it->second;
    DirRef d = DirRef(l.dirs.size());
    DirRecord r;
    r.parent = parent;
    r.name.assign(name);
    r.follow = follow;
    l.dirs.push_back(std::move(r));
    l.dirIndex.emplace(std::move(key), d);
    return d;
}

}  // namespace

DirRef rootDirRef(const std::string& hostPath) {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    return addRecord(l, kNoDir, hostPath, true);
}

DirRef childDirRef(DirRef parent, std::string_view name, bool follow, uint64_t dev, uint64_t ino) {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    DirRef d = addRecord(l, parent, name, follow);
    DirRecord& r = l.dirs[d];
    if (ino != 0 && r.known && (r.dev != dev || r.ino != ino)) {
        // The name now holds another directory: start over with it.
        if (r.pins == 0) closeRecord(l, d);
        r.known = false;
    }
    // With the identity stored while closed, the next pinOpen compares it with fstat and answers
    // ESTALE on a mismatch.
    if (ino != 0 && !r.known && r.fd < 0) {
        r.known = true;
        r.dev = dev;
        r.ino = ino;
    }
    return d;
}

DirFd::DirFd(DirRef dir) : dir_(dir) {
    if (dir == kNoDir) {
        err_ = ENOENT;
        return;
    }
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    if (dir >= l.dirs.size()) {
        err_ = ENOENT;
        return;
    }
    // Read before pinOpen, which opens the descriptor and would make this false.
    opened_ = l.dirs[dir].fd < 0;
    fd_ = pinOpen(l, dir, readable_);
    if (fd_ < 0) err_ = errno;
}

DirFd::~DirFd() {
    if (fd_ < 0) return;
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    l.dirs[dir_].pins -= 1;
    evict(l);
}

int openEntryAt(const EntryRef& e, int flags) {
    // d keeps the directory pinned until the entry is open, so neither eviction nor the shedding
    // in openDescriptor can close the base.
    DirFd d(e.dir);
    if (d.fd() < 0) {
        errno = d.error();
        return -1;
    }
    std::string name(e.name);
    return openDescriptor(d.fd(), name.c_str(), flags | O_CLOEXEC);
}

int openDescriptor(int dirfd, const char* name, int flags, mode_t mode) {
    int fd = sys().openat(dirfd, name, flags, mode);
    if (fd >= 0 || !outOfDescriptors(errno)) return fd;
    {
        Layer& l = layer();
        std::lock_guard g(l.dirMu);
        shedLocked(l);
    }
    dropCache();
    return sys().openat(dirfd, name, flags, mode);
}

size_t descriptorLimit() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return size_t(rl.rlim_cur);
}

size_t defaultOpenDirLimit() {
    size_t limit = descriptorLimit();
    // Half of what remains after 32 descriptors, held between 4 and 128: a limit of 256 gives 112,
    // 1024 gives 496 and so 128, and 32 or less gives 4. The test also keeps the unsigned
    // subtraction from wrapping.
    size_t share = limit > 32 ? (limit - 32) / 2 : 0;
    return share < 4 ? 4 : share > 128 ? 128 : share;
}

std::string storedDirName(DirRef dir) {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    if (dir == kNoDir || dir >= l.dirs.size() || l.dirs[dir].parent == kNoDir) return {};
    return l.dirs[dir].name;
}

std::string hostPathOf(DirRef dir) {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    std::vector<DirRef> chain;
    // Collected from the directory up to its root record, then joined in reverse. An unknown
    // reference leaves the chain empty and yields empty text.
    for (DirRef d = dir; d != kNoDir && d < l.dirs.size(); d = l.dirs[d].parent) chain.push_back(d);
    std::string p;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string& n = l.dirs[*it].name;
        if (it == chain.rbegin()) {
            p = n;
            continue;
        }
        // Avoids a double slash after a root of "/": "/" and "usr" give "/usr", while "/srv" and
        // "a" give "/srv/a".
        if (p.empty() || p.back() != '/') p += '/';
        p += n;
    }
    return p;
}

void setOpenDirLimit(size_t limit) {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    l.openDirLimit = limit < 4 ? 4 : limit;
    evict(l);
}

size_t openDirCount() {
    Layer& l = layer();
    std::lock_guard g(l.dirMu);
    return l.openDirs;
}

}  // namespace tolvan::os
