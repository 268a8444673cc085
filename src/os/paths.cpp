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

std::vector<std::string> splitProg(std::string_view s) {
    std::vector<std::string> r;
    for (std::string_view c : splitAt(s, '\\')) r.emplace_back(c);
    return r;
}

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

// The directory part ("X:\\...\\") and last name of an absolute path whose
// last component is a plain name, the form the walk asks about for every
// entry. False for anything else.
bool splitPlainName(std::string_view path, std::string_view& dir, std::string_view& name) {
    if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return false;
    size_t cut = path.rfind('\\');
    dir = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
    return !name.empty() && name != "." && name != "..";
}

bool inCache(const Layer& l, const std::shared_ptr<Listing>& li) {
    return std::any_of(l.cache.begin(), l.cache.end(), [&](const auto& c) { return c == li; });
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
        std::vector<std::string> c;
        hostToDrive(hostCwd(), r.letter, c);
    }
    if (rest.empty() || rest[0] != '\\') r.comps = currentComps(r.letter);
    pushComps(r.comps, splitProg(rest));
    return r;
}

std::string keyOf(char letter, const std::vector<std::string>& comps, size_t n) {
    std::string k(1, letter);
    k += ':';
    for (size_t i = 0; i < n; ++i) {
        k += '\\';
        k += toUpper(comps[i]);
    }
    return k;
}

// Looks one name (program-side) up in a host directory: exact first, then
// the first entry in directory order equal without regard to case. Returns
// the stored host name or nullopt.
std::optional<std::string> lookupName(const std::string& key, const std::string& hostDir,
                                      const std::string& progDir, const std::string& progName) {
    std::string name = progToHostName(progName);
    std::string full = hostDir == "/" ? "/" + name : hostDir + "/" + name;
    struct stat st;
    if (::lstat(full.c_str(), &st) == 0) return name;
    std::shared_ptr<Listing> li;
    if (listingOf(key, hostDir, progDir, li) != kOk) return std::nullopt;
    long idx = findInListing(*li, progName);
    if (idx < 0) return std::nullopt;
    return std::string(li->entries[size_t(idx)].host);
}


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
            long idx = hint < li->entries.size() && li->entries[hint].prog == last ? long(hint)
                                                                                     : findInListing(*li, last);
            if (idx >= 0 && (li->stable || li->entries[size_t(idx)].prog == last)) {
                const ListedEntry& e = li->entries[size_t(idx)];
                {
                    std::lock_guard g(l.cacheMu);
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
        if (auto li = cachedListing(keyOf(pp.letter, pp.comps, pp.comps.size() - 1))) {
            std::lock_guard g(l.cacheMu);
            l.lastDirText.assign(dirText);
            l.lastDirListing = std::move(li);
            l.lastDirIndex = 0;
        }
    }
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
    if (comps.empty()) r += '\\';
    return r;
}

}  // namespace tolvan::os
