// Entry information: statx and xattr facts of an entry (attribute word,
// EA list size, packed times), path information, and setting attributes
// and times.
#include "os/entry_info.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// The *xattrat system calls (Linux 6.13) take a directory descriptor. Older
// kernels answer ENOSYS (a seccomp filter may answer EPERM) once; the path
// forms are used from then on.
unsigned atFlags(const XattrTarget& t) {
    return (t.follow ? 0u : unsigned(AT_SYMLINK_NOFOLLOW)) | (*t.name == '\0' ? unsigned(AT_EMPTY_PATH) : 0u);
}

ssize_t xattrList(const XattrTarget& t, char* buf, size_t size) {
    Layer& l = layer();
    if (l.xattrAt.load(std::memory_order_relaxed)) {
        long r = sys().listxattrat(t.dirfd, t.name, atFlags(t), buf, size);
        // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know the call.
        if (r >= 0 || (errno != ENOSYS && errno != EPERM)) return ssize_t(r);
        l.xattrAt.store(false, std::memory_order_relaxed);
    }
    std::string p = t.pathForm();
    return sys().listxattr(p.c_str(), buf, size, t.follow);
}

ssize_t xattrGet(const XattrTarget& t, const char* attr, void* buf, size_t size) {
    Layer& l = layer();
    if (l.xattrAt.load(std::memory_order_relaxed)) {
        long r = sys().getxattrat(t.dirfd, t.name, atFlags(t), attr, buf, size);
        // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know the call.
        if (r >= 0 || (errno != ENOSYS && errno != EPERM)) return ssize_t(r);
        l.xattrAt.store(false, std::memory_order_relaxed);
    }
    std::string p = t.pathForm();
    return sys().getxattr(p.c_str(), attr, buf, size, t.follow);
}

// Errors that say the entry has no xattrs to read (the file system keeps
// none, the entry went away, xattrs are not this user's to see), not that
// reading them failed.
bool meansNoXattrs(int err) {
    return err == ENOTSUP || err == ENODATA || err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM;
}

}  // namespace

// Names the target through the descriptor's link in /proc: descriptor 7 and name `a` give
// `/proc/self/fd/7/a`. With an empty name the path is that link itself, so `follow` must be set to
// reach the directory behind it; queryDirInfo passes true for this.
std::string XattrTarget::pathForm() const {
    if (dirfd == AT_FDCWD) return name;
    std::string p = "/proc/self/fd/" + std::to_string(dirfd);
    if (*name != '\0') {
        p += '/';
        p += name;
    }
    return p;
}

XattrFacts xattrFacts(const XattrTarget& t) {
    XattrFacts f;
    char small[1024];
    std::string big;
    const char* names = small;
    // A failed read leaves the facts unknown: the caller warns and shows
    // the EA size as unknown.
    auto failed = [&f](int err) {
        if (!meansNoXattrs(err)) f.error = err;
        return f;
    };
    // The length first: most entries have no xattrs, and asking for the
    // length only spares the kernel a buffer and its copy. A list that grew
    // between the two calls is asked for again.
    ssize_t len = 0;
    for (int tries = 0;; ++tries) {
        len = xattrList(t, nullptr, 0);
        if (len <= 0) break;
        if (size_t(len) <= sizeof small) {
            names = small;
            len = xattrList(t, small, sizeof small);
        } else {
            big.assign(size_t(len), '\0');
            names = big.data();
            len = xattrList(t, big.data(), big.size());
        }
        if (len >= 0 || errno != ERANGE || tries == 3) break;
    }
    if (len < 0) return failed(errno);
    if (len == 0) return f;
    size_t p = 0, total = size_t(len);
    while (p < total) {
        const char* nm = names + p;
        size_t nl = strnlen(nm, total - p);
        p += nl + 1;
        if (nl < 5 || std::strncmp(nm, "user.", 5) != 0) continue;
        std::string attr(nm, nl);
        if (attr == kDosAttrName) {
            // Any length: writers such as Samba follow the hex text with
            // binary data. Only the text after "0x" counts.
            char v[64];
            std::string longValue;
            const char* value = v;
            ssize_t vl = xattrGet(t, attr.c_str(), v, sizeof v - 1);
            if (vl < 0 && errno == ERANGE) {
                ssize_t want = xattrGet(t, attr.c_str(), nullptr, 0);
                if (want > 0) {
                    longValue.assign(size_t(want) + 1, '\0');
                    vl = xattrGet(t, attr.c_str(), longValue.data(), size_t(want));
                    value = longValue.c_str();
                }
            } else if (vl >= 0) {
                v[vl] = '\0';
            }
            if (vl < 0 && !meansNoXattrs(errno) && errno != ERANGE) f.error = errno;
            if (vl >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
                f.hasDosAttr = true;
                f.dosAttr = uint32_t(std::strtoul(value + 2, nullptr, 16));
            }
            continue;
        }
        ssize_t vl = xattrGet(t, attr.c_str(), nullptr, 0);
        if (vl < 0) {
            if (!meansNoXattrs(errno)) f.error = errno;
            continue;
        }
        f.any = true;
        f.imageSize += uint32_t(5 + (nl - 5) + size_t(vl));
    }
    return f;
}

PackedStamp packTs(const struct statx_timestamp& ts) { return packLocalTime(std::time_t(ts.tv_sec)); }

// Fills `out` (all but the name) from statx data and the xattrs of `path`.
void fillInfo(const struct statx& sx, const XattrTarget& xt, std::string_view name, FileInfo& out) {
    fillInfoFrom(sx, S_ISLNK(sx.stx_mode) ? XattrFacts{} : xattrFacts(xt), name, out);
}

void fillInfoFrom(const struct statx& sx, const XattrFacts& xf, std::string_view name, FileInfo& out) {
    bool isLink = S_ISLNK(sx.stx_mode);
    bool isDir = S_ISDIR(sx.stx_mode);
    out.lastWrite = packTs(sx.stx_mtime);
    out.lastAccess = packTs(sx.stx_atime);
    out.creation = (sx.stx_mask & STATX_BTIME) ? packTs(sx.stx_btime) : out.lastWrite;
    out.size = isDir ? 0 : sx.stx_size;
    out.allocation = isDir ? 0 : uint64_t(sx.stx_blocks) * 512;
    uint32_t a = 0;
    if (xf.hasDosAttr) {
        a = xf.dosAttr & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    } else {
        if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= kAttrHidden;
        if (!isLink && !(sx.stx_mode & S_IWUSR)) a |= kAttrReadOnly;
    }
    if (isDir) a |= kAttrDirectory;
    if (isLink) a |= kAttrLink;
    out.attributes = a;
    out.eaListSize = xf.any ? 2 * xf.imageSize : 4;
    out.eaError = xf.error;
}

bool statAt(int dirfd, const char* name, int flags, struct statx& sx) {
    return sys().statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
}

int queryPathInfo(std::string_view path, FileInfo& out) {
    // A bare drive ("D:") names no path here; callers retry with "D:\\".
    if (path.size() == 2 && path[1] == ':') return kPathNotFound;
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    Resolved r = resolveParsed(pp);
    if (r.dir == kNoDir) return kPathNotFound;
    DirFd d(r.dir);
    // A directory that has vanished since it was resolved is reported as a missing path, not as a
    // general error.
    if (d.fd() < 0) return d.error() == ENOENT || d.error() == ESTALE ? kPathNotFound : codeOf(d.error());
    // Resolved through links as a typed path is: report the target.
    const char* name = pp.comps.empty() ? "" : r.name.c_str();
    struct statx sx;
    if (!statAt(d.fd(), name, *name ? 0 : AT_EMPTY_PATH, sx)) {
        int e = errno;
        // Tells a missing last component (file not found) from a missing directory on the way to
        // it (path not found).
        if (e == ENOENT) return r.parentMissing || pp.comps.empty() ? kPathNotFound : kFileNotFound;
        return codeOf(e);
    }
    bool trailing = !path.empty() && path.back() == '\\';
    // `C:\a.txt\` asks for a directory, so a plain file there does not count as found.
    if (trailing && !S_ISDIR(sx.stx_mode) && !pp.comps.empty()) return kPathNotFound;
    std::string shown = pp.comps.empty() ? std::string() : pp.comps.back();
    FileInfo fi;
    fillInfo(sx, XattrTarget{d.fd(), name, true}, shown, fi);
    // Assigned only on success, so a failed call leaves the caller's record alone. The whole
    // record is replaced, which also clears its name.
    out = fi;
    return kOk;
}

int queryDirInfo(DirRef dir, FileInfo& out) {
    // A directory the walk has just listed: its facts were taken with the
    // listing.
    if (auto li = cachedListing(dir); li && computeSelf(*li)) {
        out = li->self;
        return kOk;
    }
    DirFd d(dir);
    if (d.fd() < 0) return d.error() == ENOENT || d.error() == ESTALE ? kPathNotFound : codeOf(d.error());
    struct statx sx;
    if (!statAt(d.fd(), "", AT_EMPTY_PATH, sx)) return codeOf(errno);
    FileInfo fi;
    fillInfo(sx, XattrTarget{d.fd(), "", true}, hostToProgName(storedDirName(dir)), fi);
    out = fi;
    return kOk;
}

int queryEntryInfo(const EntryRef& e, FileInfo& out) {
    DirFd d(e.dir);
    if (d.fd() < 0) return d.error() == ENOENT || d.error() == ESTALE ? kPathNotFound : codeOf(d.error());
    std::string name(e.name);
    struct statx sx;
    if (!statAt(d.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, sx)) return codeOf(errno);
    FileInfo fi;
    fillInfo(sx, XattrTarget{d.fd(), name.c_str(), false}, hostToProgName(name), fi);
    out = fi;
    return kOk;
}

int readLinkText(const EntryRef& e, std::string& out) {
    DirFd d(e.dir);
    if (d.fd() < 0) return codeOf(d.error());
    std::string name(e.name);
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(d.fd(), name.c_str(), buf.data(), buf.size());
        if (n < 0) return codeOf(errno);
        // readlinkat cuts a long target without an error, so only a result shorter than the buffer
        // is known to be whole. A full buffer is tried again at 1024, then 4096 bytes and so on.
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            out = std::move(buf);
            return kOk;
        }
        buf.resize(buf.size() * 4);
    }
}

int setAttributes(std::string_view path, uint32_t attributes) {
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    std::string host = resolveParsed(pp).host;
    dropCache();
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return codeOf(errno);
    mode_t m = st.st_mode & 07777;
    mode_t nm = (attributes & kAttrReadOnly) ? (m & ~mode_t(S_IWUSR)) : (m | S_IWUSR);
    // An owner that is not root may change a user xattr only while the
    // file is writable: the xattr is written with the write permission on,
    // then the read-only bit takes it away.
    const mode_t during = m | S_IWUSR;
    if (during != m && ::chmod(host.c_str(), during) != 0) return codeOf(errno);
    int rc = kOk;
    uint32_t keep = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    if (attributes & (kAttrHidden | kAttrSystem | kAttrArchive)) {
        char v[16];
        std::snprintf(v, sizeof v, "0x%x", keep);
        if (::setxattr(host.c_str(), kDosAttrName, v, std::strlen(v), 0) != 0) rc = codeOf(errno);
    } else if (::removexattr(host.c_str(), kDosAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) {
        rc = codeOf(errno);
    }
    // A failed xattr change leaves the mode as it was.
    const mode_t after = rc == kOk ? nm : m;
    if (after != during && ::chmod(host.c_str(), after) != 0 && rc == kOk) rc = codeOf(errno);
    return rc;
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
    struct timespec ts[2];
    ts[0] = same(st.st_atime, info.lastAccess) ? timespec{0, UTIME_OMIT} : timespec{unpackLocal(info.lastAccess), 0};
    ts[1] = same(st.st_mtime, info.lastWrite) ? timespec{0, UTIME_OMIT} : timespec{unpackLocal(info.lastWrite), 0};
    if (::utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return codeOf(errno);
    return kOk;
}

int setLastWrite(std::string_view path, PackedStamp stamp) {
    std::string host = toHostPath(path);
    if (host.empty()) return kPathNotFound;
    dropCache();
    struct timespec ts[2];
    // The access time is left out of the change. Unlike setTimes, the write time is set even when
    // it already packs to the stamp, so its fraction of a second becomes zero.
    ts[0] = {0, UTIME_OMIT};
    ts[1] = {unpackLocal(stamp), 0};
    if (::utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return codeOf(errno);
    return kOk;
}

}  // namespace tolvan::os
