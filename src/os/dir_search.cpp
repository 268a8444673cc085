// Directory search: find first / find next over a listing, with the
// original pattern rules.
#include "os/dir_search.h"

#include <cerrno>

#include <sys/stat.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// Runs the pattern over the whole name one row at a time instead of backtracking, so the work is
// bounded by pattern length times name length however many `*` there are. Each row has one slot
// more than the name, since 0 to n.size() characters may have been matched.
bool wildMatch(std::string_view p, std::string_view n) {
    // cur[j]: the pattern characters taken so far match the first j
    // characters of the name.
    std::vector<char> cur(n.size() + 1, 0), next(n.size() + 1, 0);
    cur[0] = 1;
    for (char pc : p) {
        std::fill(next.begin(), next.end(), 0);
        // j must rise: `*` extends its run by reading next[j - 1], set earlier in this same row.
        for (size_t j = 0; j <= n.size(); ++j) {
            if (pc == '*') {
                if (cur[j] || (j > 0 && next[j - 1])) next[j] = 1;
            } else if (cur[j]) {
                if (pc == '?') {
                    if (j < n.size()) next[j + 1] = 1;
                    // `?` may also take nothing at the end or before a dot. With `A?.TXT` and
                    // `A.TXT`, slot 1 stays set after the `?`, so the pattern's dot can still
                    // match the name's dot.
                    if (j == n.size() || n[j] == '.') next[j] = 1;
                } else if (j < n.size() && upperAscii(pc) == upperAscii(n[j])) {
                    next[j + 1] = 1;
                }
            }
        }
        // The old row becomes scratch space, which is why next is cleared for each pattern
        // character.
        std::swap(cur, next);
    }
    return cur[n.size()] != 0;
}

}  // namespace

bool matchPattern(std::string_view pattern, std::string_view name) {
    // `*.*` needs this shortcut because wildMatch would demand a real dot and miss a name such as
    // `README`.
    if (pattern == "*" || pattern == "*.*") return true;
    bool wild = pattern.find_first_of("*?") != std::string_view::npos;
    bool allDots = pattern.find_first_not_of('.') == std::string_view::npos;
    // An empty pattern also counts as all dots, so back() is never called on it. Patterns of dots
    // alone stop here too, which guarantees that the trimming loop below finds a character to end
    // on.
    if (allDots || pattern.back() != '.') return wild ? wildMatch(pattern, name) : iequals(pattern, name);
    // Ending in `.`: names without an extension.
    if (!wild && iequals(pattern, name)) return true;
    // `A*.` therefore takes `ABC` but not `ABC.D`; once the dots are trimmed, `A*` alone would
    // take both.
    if (name.find('.') != std::string_view::npos) return false;
    while (pattern.back() == '.') pattern.remove_suffix(1);
    return wildMatch(pattern, name);
}

// ----- directory search ----------------------------------------------------------------

struct DirSearch::State {
    std::shared_ptr<Listing> listing;
    std::string pattern;
    uint32_t mask = 0;
    size_t next = 0;
    size_t current = 0;  // index of the entry last returned
    int unexamined = 0;
    int firstError = 0;
    std::vector<Unexamined> unexaminedEntries;
    // File data read ahead and not taken is let go with the search: a
    // later search of the same listing reads the files afresh.
    ~State() {
        if (listing)
            for (ListedEntry& e : listing->entries) e.content.reset();
    }
};

// These are defaulted here because unique_ptr needs the complete State to destroy it, and the
// header only declares that type.
DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

void DirSearch::close() { state_.reset(); }

int DirSearch::findFirst(std::string_view searchPath, uint32_t attrMask, FileInfo& out) {
    state_.reset();
    error_ = 0;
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
        // The backslash stays with the directory, so `\*.TXT` searches `\` and not an empty path.
        dirPart = searchPath.substr(0, cut + 1);
        pat = searchPath.substr(cut + 1);
    }
    if (pat.empty()) return kFileNotFound;
    DirRef dir = kNoDir;
    if (int rc = findDirectory(dirPart, dir); rc != kOk) return rc;
    return findFirst(dir, pat, attrMask, out);
}

void forgetListings() { dropCache(); }

// Check the result before using out: it already holds the parent directory when the examination of
// the last component fails.
int findDirectory(std::string_view programDir, DirRef& out) {
    ProgPath pp = parseProg(programDir);
    if (pp.unc || pp.badDrive) return kPathNotFound;
    Resolved r = resolveParsed(pp);
    if (r.dir == kNoDir || !r.exists) return kPathNotFound;
    out = r.dir;
    if (!pp.comps.empty()) {
        // The directory itself, through a final link too (a typed path).
        DirFd parent(r.dir);
        struct stat st;
        if (parent.fd() < 0 || sys().fstatat(parent.fd(), r.name.c_str(), &st, 0) != 0) {
            // errno belongs to fstatat only if that call was made; a parent that could not be
            // opened carries its own error.
            int e = parent.fd() < 0 ? parent.error() : errno;
            return e == EACCES || e == EPERM ? kAccessDenied : kPathNotFound;
        }
        if (!S_ISDIR(st.st_mode)) return kPathNotFound;
        out = childDirRef(r.dir, r.name, true, uint64_t(st.st_dev), uint64_t(st.st_ino));
    }
    return kOk;
}

int DirSearch::findFirst(DirRef dir, std::string_view pattern, uint32_t attrMask, FileInfo& out) {
    state_.reset();
    if (pattern.empty()) return kFileNotFound;
    auto st = std::make_unique<State>();
    error_ = 0;
    int rc = listingOf(dir, st->listing, error_);
    if (rc != kOk) return rc;
    st->pattern = std::string(pattern);
    st->mask = attrMask;
    state_ = std::move(st);
    rc = findNext(out);
    // The state outlives a failed start if matching entries could not be examined, so that the
    // caller can still ask for their count, names and errors.
    if (rc != kOk && state_->unexamined == 0) state_.reset();
    return rc;
}

int DirSearch::findNext(FileInfo& out) {
    if (!state_ || !state_->listing) return kNoMoreFiles;
    State& s = *state_;
    Listing& li = *s.listing;
    const uint32_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
    while (s.next < li.entries.size()) {
        // The position advances before any test, so every skipped entry is passed for good.
        size_t at = s.next++;
        ListedEntry& e = li.entries[at];
        // The pattern is tested before the entry's facts are computed, so entries that do not
        // match never count as unexamined.
        if (!matchPattern(s.pattern, e.prog)) continue;
        computeEntry(li, e);
        if (!e.infoOk) {
            if (e.infoErr != ENOENT) {
                if (s.unexamined++ == 0) s.firstError = e.infoErr;
                s.unexaminedEntries.push_back({std::string(e.prog), e.infoErr});
            }
            continue;
        }
        // Each special bit must be allowed by the mask. A hidden directory (0x12) under mask 0x10
        // leaves 0x02 and is skipped; read-only and archive bits never exclude an entry.
        if ((e.info.attributes & special) & ~s.mask) continue;
        s.current = at;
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

DirRef DirSearch::dir() const { return state_ && state_->listing ? state_->listing->dir : kNoDir; }

std::string_view DirSearch::storedName() const {
    if (!state_ || !state_->listing) return {};
    return state_->listing->entries[state_->current].host;
}

std::shared_ptr<const std::string> DirSearch::takeContent() {
    if (!state_ || !state_->listing) return nullptr;
    // Moving the pointer out empties the entry, so a second call gets null.
    return std::move(state_->listing->entries[state_->current].content);
}

DirRef DirSearch::childDir() const {
    if (!state_ || !state_->listing) return kNoDir;
    const Listing& li = *state_->listing;
    const ListedEntry& e = li.entries[state_->current];
    // Positions 0 and 1 are `.` and `..`, which must not be descended into or a walk would never
    // end.
    if (state_->current < 2 || !(e.info.attributes & kAttrDirectory)) return kNoDir;
    return childDirRef(li.dir, e.host, false, e.dev, e.ino);
}

int DirSearch::unexamined() const { return state_ ? state_->unexamined : 0; }
int DirSearch::unexaminedError() const { return state_ ? state_->firstError : 0; }
const std::vector<DirSearch::Unexamined>& DirSearch::unexaminedEntries() const {
    // Gives callers a valid reference when there is no search; otherwise the list lives only until
    // close or the next findFirst.
    static const std::vector<Unexamined> none;
    return state_ ? state_->unexaminedEntries : none;
}

}  // namespace tolvan::os
