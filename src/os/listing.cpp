// Directory listings: a host directory read once, sorted in directory
// order, its entries' information computed when first asked for, and a
// small cache of recent listings.
#include "os/layer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvan::os {

namespace {

uint64_t devOf(const struct statx& sx) { return uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)); }

bool sameDir(const Listing& li, const struct statx& sx) {
    return li.stable && sx.stx_ino == li.ino && devOf(sx) == li.dev && sx.stx_mtime.tv_sec == li.mtime.tv_sec &&
           sx.stx_mtime.tv_nsec == li.mtime.tv_nsec && sx.stx_ctime.tv_sec == li.ctime.tv_sec &&
           sx.stx_ctime.tv_nsec == li.ctime.tv_nsec;
}

}  // namespace

// Index of the entry of a listing named `name` (program-side): exact first,
// then the first equal without regard to case. -1 when absent.
long findInListing(const Listing& li, std::string_view name) {
    // Compares a stored upper-cased name with `name` upper-cased on the fly.
    auto cmp = [](std::string_view upper, std::string_view n) {
        size_t k = std::min(upper.size(), n.size());
        for (size_t i = 0; i < k; ++i) {
            unsigned char a = static_cast<unsigned char>(upper[i]);
            unsigned char b = static_cast<unsigned char>(upperAscii(n[i]));
            if (a != b) return a < b ? -1 : 1;
        }
        return upper.size() == n.size() ? 0 : upper.size() < n.size() ? -1 : 1;
    };
    auto lo = std::lower_bound(li.entries.begin() + 2, li.entries.end(), name,
                               [&](const ListedEntry& e, std::string_view k) { return cmp(e.upper, k) < 0; });
    long first = -1;
    for (auto it = lo; it != li.entries.end() && cmp(it->upper, name) == 0; ++it) {
        if (it->prog == name) return long(it - li.entries.begin());
        if (first < 0) first = long(it - li.entries.begin());
    }
    return first;
}

void computeEntry(const Listing& li, ListedEntry& e) {
    if (e.infoDone) return;
    e.infoDone = true;
    struct statx sx;
    if (!statAt(li.fd, e.host.data(), AT_SYMLINK_NOFOLLOW, sx)) {
        e.infoErr = errno;
        return;
    }
    e.dev = devOf(sx);
    e.ino = sx.stx_ino;
    XattrTarget xt{li.fd, e.host.data(), false};
    fillInfo(sx, xt, e.prog, e.info);
    e.infoOk = true;
}

bool computeSelf(Listing& li) {
    if (li.selfDone) return li.selfOk;
    li.selfDone = true;
    struct statx sx;
    if (!statAt(li.fd, "", AT_EMPTY_PATH, sx)) return false;
    fillInfo(sx, XattrTarget{li.fd, "", true}, hostToProgName(storedDirName(li.dir)), li.self);
    li.selfOk = true;
    return true;
}

std::shared_ptr<const ListedFacts> computeAll(Listing& li, const ListedFacts* parent) {
    // An entry looked up proves the directory searchable: `.` and `..`
    // would be found too (without search permission they are not).
    bool searchable = false;
    for (size_t i = 2; i < li.entries.size(); ++i) {
        computeEntry(li, li.entries[i]);
        searchable = searchable || li.entries[i].infoOk;
    }
    std::shared_ptr<ListedFacts> asParent;
    if (!li.selfDone) {
        li.selfDone = true;
        // The statx taken with the names serves: nothing has happened to the
        // directory since.
        struct statx sx = li.selfStat;
        if (li.haveSelfStat || statAt(li.fd, "", AT_EMPTY_PATH, sx)) {
            // `.` is the directory itself: one look serves both, and its
            // subdirectories' `..`.
            XattrFacts xf = xattrFacts(XattrTarget{li.fd, "", true});
            fillInfoFrom(sx, xf, hostToProgName(storedDirName(li.dir)), li.self);
            li.selfOk = true;
            ListedEntry& dot = li.entries[0];
            if (searchable && !dot.infoDone) {
                dot.infoDone = dot.infoOk = true;
                dot.dev = devOf(sx);
                dot.ino = sx.stx_ino;
                fillInfoFrom(sx, xf, ".", dot.info);
            }
            asParent = std::make_shared<ListedFacts>();
            asParent->dev = devOf(sx);
            asParent->ino = sx.stx_ino;
            fillInfoFrom(sx, xf, "..", asParent->info);
        }
    }
    ListedEntry& dotDot = li.entries[1];
    if (parent && searchable && !dotDot.infoDone) {
        dotDot.infoDone = dotDot.infoOk = true;
        dotDot.dev = parent->dev;
        dotDot.ino = parent->ino;
        dotDot.info = parent->info;
    }
    computeEntry(li, li.entries[0]);
    computeEntry(li, dotDot);
    return asParent;
}

std::shared_ptr<Listing> cachedListing(DirRef dir) {
    Layer& l = layer();
    std::lock_guard g(l.cacheMu);
    for (auto it = l.cache.rbegin(); it != l.cache.rend(); ++it)
        if ((*it)->dir == dir) return *it;
    return nullptr;
}

int codeOfListing(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ELOOP:
    case ENAMETOOLONG: return kPathNotFound;
    default: return kListingFailed;
    }
}

void keepListing(const std::shared_ptr<Listing>& li) {
    Layer& l = layer();
    std::lock_guard g(l.cacheMu);
    auto it = std::find_if(l.cache.begin(), l.cache.end(), [&](const auto& c) { return c->dir == li->dir; });
    if (it != l.cache.end()) l.cache.erase(it);
    if (!l.cache.empty()) l.cache.back()->secondLook = false;  // no longer the one taken last
    l.cache.push_back(li);
    if (l.cache.size() > 4) l.cache.erase(l.cache.begin());
}

namespace {

int readListingOnce(DirRef dir, int base, std::shared_ptr<Listing>& out, int& err, bool borrow) {
    struct timespec readTime {};
    sys().clockGettime(CLOCK_REALTIME, &readTime);
    // A descriptor of the listing's own: its position is its own, and it
    // stays for the facts of the entries. A borrowed one was just opened:
    // it stands at its start.
    int fd = -1;
    if (borrow) {
        fd = base;
    } else {
        fd = openDescriptor(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
        if (fd < 0 && errno == EPERM) fd = openDescriptor(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        err = errno;
        return codeOfListing(err);
    }
    auto li = std::make_shared<Listing>();
    li->fd = fd;
    li->borrowedFd = borrow;
    li->dir = dir;
    // Names go to one store first (offsets, as it grows), then the entries
    // are made in directory order.
    struct Spot {
        uint32_t host, prog, upper, len;
    };
    std::vector<Spot> spots;
    std::string& store = li->names;
    auto put = [&](std::string_view text) {
        uint32_t at = uint32_t(store.size());
        store.append(text);
        store += '\0';
        return at;
    };
    // getdents64 records: inode (8), offset (8), record length (2), type
    // (1), then the zero-terminated name.
    constexpr size_t kNameAt = 19;
    alignas(8) char buf[32768];
    int readErr = 0;
    for (;;) {
        long n = sys().getdents(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            readErr = errno;
            break;
        }
        for (long off = 0; off < n;) {
            unsigned short reclen;
            std::memcpy(&reclen, buf + off + 16, sizeof reclen);
            const char* nm = buf + off + kNameAt;
            off += reclen;
            if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
            std::string_view host(nm);
            Spot sp{};
            sp.len = uint32_t(host.size());
            sp.host = sp.prog = put(host);
            bool mapped = host.find('\\') != std::string_view::npos || hasControlChar(host);
            if (mapped) sp.prog = put(hostToProgName(host));
            sp.upper = put(store.substr(sp.prog, sp.len));
            for (size_t i = 0; i < host.size(); ++i) {
                char& c = store[sp.upper + i];
                c = upperAscii(c);
            }
            spots.push_back(sp);
        }
    }
    // A listing cut short is not taken for the directory: the caller says
    // it could not be listed, with the reason.
    if (readErr != 0) {
        err = readErr;
        return codeOfListing(readErr);
    }
    struct statx sx;
    // The directory's identity and change times, taken after its names (a
    // change from the read time on makes the listing unstable), and kept
    // for its own facts.
    if (statAt(fd, "", AT_EMPTY_PATH, sx)) {
        li->selfStat = sx;
        li->haveSelfStat = true;
        li->ino = sx.stx_ino;
        li->dev = devOf(sx);
        li->mtime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        li->ctime = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
        // Time stamps may be coarser than the clock: a directory changed just
        // before it was read could change again without a new stamp, so such
        // a listing is not reused by a later search.
        auto ns = [](int64_t sec, int64_t nsec) { return sec * 1000000000 + nsec; };
        int64_t changed = std::max(ns(li->mtime.tv_sec, li->mtime.tv_nsec), ns(li->ctime.tv_sec, li->ctime.tv_nsec));
        li->stable = ns(readTime.tv_sec, readTime.tv_nsec) - changed > 50000000;
    }
    auto view = [&](uint32_t at, uint32_t len) { return std::string_view(store.data() + at, len); };
    // Directory order: byte compare of the upper-cased names, then the raw
    // names, so that names differing only in case keep one order (and two
    // host names shown alike keep theirs).
    std::sort(spots.begin(), spots.end(), [&](const Spot& a, const Spot& b) {
        int c = view(a.upper, a.len).compare(view(b.upper, b.len));
        if (c != 0) return c < 0;
        c = view(a.prog, a.len).compare(view(b.prog, b.len));
        if (c != 0) return c < 0;
        return view(a.host, a.len) < view(b.host, b.len);
    });
    li->entries.resize(spots.size() + 2);
    li->entries[0].host = li->entries[0].prog = li->entries[0].upper = ".";
    li->entries[1].host = li->entries[1].prog = li->entries[1].upper = "..";
    for (size_t i = 0; i < spots.size(); ++i) {
        ListedEntry& e = li->entries[i + 2];
        e.host = view(spots[i].host, spots[i].len);
        e.prog = view(spots[i].prog, spots[i].len);
        e.upper = view(spots[i].upper, spots[i].len);
    }
    out = li;
    return kOk;
}

}  // namespace

int readListing(DirRef dir, int base, std::shared_ptr<Listing>& out, int& err, bool borrow) {
    // A listing too large for the memory left is a listing that failed
    // for want of memory, not an end of the process.
    try {
        return readListingOnce(dir, base, out, err, borrow);
    } catch (const std::bad_alloc&) {
        out.reset();
        err = ENOMEM;
        return kListingFailed;
    }
}

int listingOf(DirRef dir, std::shared_ptr<Listing>& out, int& err) {
    // A directory read ahead by the walk's workers is taken as they read it.
    int aheadRc = kOk;
    if (takeReadAhead(dir, out, aheadRc, err)) {
        if (aheadRc == kOk) {
            out->secondLook = true;
            keepListing(out);
        }
        return aheadRc;
    }
    std::shared_ptr<Listing> cached = cachedListing(dir);
    // The walk's second look at the directory it has just taken from the
    // workers (for its subdirectories): the listing stands for the
    // directory as the workers read it, for both looks alike.
    if (cached && cached->secondLook && cached->stable) {
        cached->secondLook = false;
        out = cached;
        return kOk;
    }
    // A listing the walk read itself is checked through its own descriptor:
    // the directory's descriptor may have been given up meanwhile.
    if (cached && cached->stable && cached->fd >= 0) {
        struct statx sx;
        if (statAt(cached->fd, "", AT_EMPTY_PATH, sx) && sameDir(*cached, sx)) {
            cached->selfDone = false;
            out = cached;
            return kOk;
        }
    }
    DirFd d(dir);
    if (d.fd() < 0) {
        err = d.error();
        return codeOfListing(err);
    }
    if (!d.readable()) {
        err = EACCES;
        return kAccessDenied;
    }
    struct statx sx;
    if (!statAt(d.fd(), "", AT_EMPTY_PATH, sx)) {
        err = errno;
        return codeOfListing(err);
    }
    if (cached && sameDir(*cached, sx)) {
        // Its entries are unchanged; the directory's own facts are taken
        // anew (its access time may have moved).
        cached->selfDone = false;
        out = cached;
        return kOk;
    }
    int rc = readListing(dir, d.fd(), out, err);
    if (rc == kOk) keepListing(out);
    return rc;
}

}  // namespace tolvan::os
