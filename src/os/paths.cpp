// Program paths: parsing against the drive table and the current
// directory, resolution against the disk (exact names first, then without
// regard to case), host and program forms, full names.
#include "os/paths.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// Doubled or leading separators leave empty pieces here; pushComps drops them.
std::vector<std::string> splitProg(std::string_view s) {
    std::vector<std::string> r;
    for (std::string_view c : splitAt(s, '\\')) r.emplace_back(c);
    return r;
}

// Applies parts on top of what out already holds, so {A, B} with the parts of "..\C" becomes {A,
// C}. A ".." at the root is ignored.
void pushComps(std::vector<std::string>& out, const std::vector<std::string>& parts) {
    for (const auto& c : parts) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(c);
    }
}

}  // namespace

ProgPath parseProg(std::string_view path) {
    ProgPath r;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        r.unc = true;
        return r;
    }
    std::string_view rest = path;
    bool haveDrive = path.size() >= 2 && path[1] == ':';
    if (haveDrive) {
        char l = upperAscii(path[0]);
        if (l < 'A' || l > 'Z' || !driveHostDir(l)) {
            r.badDrive = true;
            return r;
        }
        r.letter = l;
        rest = path.substr(2);
    } else {
        // Without a drive letter the host's working directory picks the drive. The components
        // found with it are dropped, since a relative path takes them from currentComps below.
        std::vector<std::string> c;
        hostToDrive(hostCwd(), r.letter, c);
    }
    // "C:x" and a bare "C:" start from that drive's current directory, "C:\x" from its root.
    if (rest.empty() || rest[0] != '\\') r.comps = currentComps(r.letter);
    pushComps(r.comps, splitProg(rest));
    return r;
}

// The drive must be mapped, as its host directory is dereferenced unchecked: callers turn away unc
// and badDrive first. Walks down one component at a time, building the host and program spellings
// side by side.
Resolved resolveParsed(const ProgPath& pp) {
    Resolved r;
    std::string host = *driveHostDir(pp.letter);
    DirRef dir = rootDirRef(host);
    std::string prog(1, pp.letter);
    prog += ':';
    const size_t n = pp.comps.size();
    bool exists = true;  // every component so far
    for (size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        // A final link is the entry itself; links on the way are followed.
        const int statFlags = last ? AT_SYMLINK_NOFOLLOW : 0;
        std::string stored = progToHostName(pp.comps[i]);
        struct stat st {};
        bool found = false;
        // After the first missing component the disk is no longer asked; the rest keep the
        // caller's spelling.
        if (exists) {
            DirFd d(dir);
            if (d.fd() >= 0) {
                found = sys().fstatat(d.fd(), stored.c_str(), &st, statFlags) == 0;
                std::shared_ptr<Listing> li;
                int listErr = 0;
                // The listing is searched only when the exact name fails, so of "Foo" and "foo"
                // the one spelled as asked wins.
                if (!found && d.readable() && listingOf(dir, li, listErr) == kOk) {
                    long idx = findInListing(*li, pp.comps[i]);
                    if (idx >= 0) {
                        stored.assign(li->entries[size_t(idx)].host);
                        // A second stat under the stored spelling fills st, which the directory
                        // check below reads.
                        found = sys().fstatat(d.fd(), stored.c_str(), &st, statFlags) == 0;
                    }
                }
            }
        }
        if (!found && !last) r.parentMissing = true;
        if (last) r.exists = found;
        if (!found) exists = false;
        if (host.back() != '/') host += '/';
        host += stored;
        prog += '\\';
        prog += hostToProgName(stored);
        if (last) {
            r.dir = r.parentMissing ? kNoDir : dir;
            r.name = stored;
        } else if (exists) {
            // A file in the middle of a path counts as a missing parent, so nothing is looked up
            // beneath it.
            if (!S_ISDIR(st.st_mode)) {
                r.parentMissing = true;
                exists = false;
            } else {
                dir = childDirRef(dir, stored, true, uint64_t(st.st_dev), uint64_t(st.st_ino));
            }
        }
    }
    // For a drive root the loop never ran, so "C:" still needs its separator.
    if (n == 0) {
        prog += '\\';
        r.dir = dir;
        r.exists = true;
    }
    r.host = host;
    r.prog = prog;
    return r;
}

int queryFullName(std::string_view path, std::string& out) {
    ProgPath pp = parseProg(path);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    // A path that doesn't exist still gets a full name and kOk.
    out = resolveParsed(pp).prog;
    return kOk;
}

std::string toHostPath(std::string_view programPath) {
    ProgPath pp = parseProg(programPath);
    if (pp.unc || pp.badDrive) return {};
    return resolveParsed(pp).host;
}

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
    // A drive's own host directory gives "C:\", not "C:", which parseProg would read as the
    // current directory.
    if (comps.empty()) r += '\\';
    return r;
}

}  // namespace tolvan::os
