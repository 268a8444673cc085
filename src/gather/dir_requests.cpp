/*
 * Splits the /Dir: text into elements, builds one DirRequest from each, and resolves a search path
 * into the directory where a walk starts. processDir fills DirHead, asks hostPathElement where an
 * element's name ends, and lets applyDoraOption overwrite the inherited settings that the element
 * names itself. resolveStartSpec tries a path as a directory before it tries it as a name inside
 * one, and resolveDir finds the canonical path by running a probe walk. The probe answers through
 * the shared probeHits list, which has to be emptied again after use.
 */
#include "gather/dir_requests.h"

#include <cstdint>
#include <optional>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/text.h"
#include "config/escapes.h"
#include "config/symbols.h"
#include "drives/drives.h"
#include "gather/gather_driver.h"
#include "gather/walk.h"
#include "options/cmdline.h"
#include "options/value_parsers.h"
#include "os/os.h"
#include "records/gather_state.h"
#include "records/request_state.h"

namespace tolvan {

namespace {

bool pedanticAll() {
    auto v = os::getEnv("tolvanPedanticMode");
    return v && iequals(*v, "ALL");
}

// One request's six settings, starting from the inherited defaults.
struct Settings {
    // A leading inherit mark in a field means that the value still comes from the global option.
    // An option on the element replaces the whole string, mark included, which is how settingsOf
    // in the gather driver later recognises an override.
    std::string subdirs, attrMask, sizeRange, eaSizeRange, dateRanges, wildcards;
};

// Applies one DORA option of element number n; ends the run on errors.
void applyDoraOption(const std::string& opt, const std::string& element, int n, Settings& s) {
    std::string value;
    if (takeOptionValue(opt, "/s", value)) {
        // A bare /s means ALL; any other value is upper-cased before it is checked, since the
        // later comparisons use upper-case words.
        s.subdirs = value.empty() ? std::string("ALL") : checkSubdirValue("/s", toUpper(value));
    } else if (takeOptionValue(opt, "/a", value)) {
        std::string r = letterSetValidator(value, "/a");
        // The validator reports failure as '!' followed by the reason, so the message skips the
        // first character. checkSizeRange below does the same with '*'.
        if (!r.empty() && r[0] == '!') fatalMsg(110, "%s", r.c_str() + 1);
        s.attrMask = r;
    } else if (takeOptionValue(opt, "/Srs:", value)) {
        std::string r = checkSizeRange(value, 2);
        if (!r.empty() && r[0] == '*') fatalMsg(110, "error with /Srs:%s %s", value.c_str(), r.c_str() + 1);
        s.sizeRange = r;
    } else if (takeOptionValue(opt, "/Srz:", value)) {
        std::string r = checkSizeRange(value, 1);
        if (!r.empty() && r[0] == '*') fatalMsg(110, "error with /Srz:%s %s", value.c_str(), r.c_str() + 1);
        s.eaSizeRange = r;
    } else if (takeOptionValue(opt, "/Srd:", value)) {
        std::string processed;
        int count = 0;
        // The list pointer is null and both results are dropped: the call is made for its checks
        // alone. The raw text is kept, and processDir reads it again into the request's list.
        srdReader(true, value, processed, nullptr, &count);
        s.dateRanges = value;
    } else if (takeOptionValue(opt, "/Wc:", value)) {
        std::string processed;
        int count = 0;
        // The prefix names the element in error texts, for example "(/Dir:[2])/Wc:" for the second
        // one.
        wcReader(strf("(/Dir:[%d])/Wc:", n), true, value, processed, nullptr, &count);
        s.wildcards = value;
    } else {
        fatalMsg(110, "error while processing /Dir: found unknown DORA* '%s' during processing string:'%s'",
                 opt.c_str(), element.c_str());
    }
}

// Whether the DORA options after a directory name (the text from its first
// '/') are all valid, checked as applyDoraOption checks them but without
// ending the run.
bool doraValid(std::string_view rest) {
    while (!rest.empty()) {
        // The search starts at 1 because rest itself begins with '/'. "/s/Srs:1,5" is therefore
        // cut into "/s" and then "/Srs:1,5".
        size_t next = rest.find('/', 1);
        std::string opt = trimSpaces('T', rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        std::string value;
        if (takeOptionValue(opt, "/s", value)) {
            // An empty value passes, as applyDoraOption turns it into ALL.
            if (!value.empty() && !isSubdirValue(value)) return false;
        } else if (takeOptionValue(opt, "/a", value)) {
            std::string r = letterSetValidator(value, "/a");
            if (!r.empty() && r[0] == '!') return false;
        } else if (takeOptionValue(opt, "/Srs:", value)) {
            if (checkSizeRange(value, 2).substr(0, 1) == "*") return false;
        } else if (takeOptionValue(opt, "/Srz:", value)) {
            // Dates and wildcards pass on their prefix alone; their values are first read in
            // applyDoraOption.
            if (checkSizeRange(value, 1).substr(0, 1) == "*") return false;
        } else if (!takeOptionValue(opt, "/Srd:", value) && !takeOptionValue(opt, "/Wc:", value)) {
            return false;
        }
    }
    return true;
}

// Files count as well as directories; a failed query of whatever kind reads as "does not exist".
bool programPathExists(const std::string& path) {
    os::FileInfo info;
    return os::queryPathInfo(path, info) == os::kOk;
}

// An element with a '/' that the grammar reads (a name and valid DORA
// options) keeps that reading, with a note when it also names an existing
// host path. One that it cannot read and that names such a path, or an
// existing entry in the program's form (where '/' stands for a '\' of a
// host name), is taken as it; else the longest host path it begins with,
// when valid DORA options follow it ("demo/sub/s": demo/sub with /s).
// Returns where the DORA options begin in the trimmed element (npos: none).
size_t hostPathElement(std::string& element) {
    std::string el = trimSpaces('B', element);
    size_t slash = el.find('/');
    // npos tells processDir that the whole element is the name and that no option follows.
    if (slash == std::string::npos || isWholePath(el)) return std::string::npos;
    // An element that starts with '/' has no name in front of its options, so this reading is not
    // tried for it.
    if (slash > 0 && doraValid(std::string_view(el).substr(slash))) {
        if (std::optional<std::string> prog = os::typedHostPath(el)) noteHiddenHostPath(el, *prog);
        return slash;
    }
    // The element in DirHead is overwritten with the program's form of the path, so the request's
    // spec shows that form too.
    if (std::optional<std::string> prog = os::typedHostPath(el)) {
        element = *prog;
        return std::string::npos;
    }
    if (slash > 0 && programPathExists(el)) return std::string::npos;
    // Going from the last '/' to the left tries the longest path first. For "demo/sub/s" the first
    // cut is at 8, giving "demo/sub" and "/s". The test cut > 0 also keeps cut - 1 from wrapping
    // round.
    for (size_t cut = el.rfind('/'); cut != std::string::npos && cut > 0; cut = el.rfind('/', cut - 1)) {
        std::string_view rest = std::string_view(el).substr(cut);
        // "demo/sub/" + "/s": the separator that ends the path goes with it.
        size_t pathEnd = el[cut - 1] == '/' ? cut - 1 : cut;
        if (pathEnd == 0 || !doraValid(rest)) continue;
        if (std::optional<std::string> prog = os::typedHostPath(std::string_view(el).substr(0, pathEnd))) {
            // rest views the local copy el, so assigning to element does not disturb it. The
            // options now begin right after the converted path, hence the returned size.
            element = *prog + std::string(rest);
            return prog->size();
        }
    }
    // No path matched, so the plain grammar reading stands: applyDoraOption then reports the bad
    // option, or processDir the missing name when slash is 0.
    return slash;
}

}  // namespace

void processDir() {
    const std::string raw = ov(Opt::Dir);
    std::string shown = raw;
    removeChar(shown, '\x02');
    std::string trimmed = trimSpaces('B', raw);
    // The first element must have a name: a value that begins with a separator, as ';' or as
    // '\x02', is refused like a blank one.
    if (trimmed.empty() || trimmed[0] == '\x02' || trimmed[0] == ';')
        fatalMsg(109, "a directory name specified equates to spaces '%s'", shown.c_str());

    std::string value = trimSpaces('T', raw);
    std::string escaped = escapePass(value, "/Dir:", "#;@", 111, "$");
    if (pedanticAll()) {
        outLine("tolvanPedanticMode:(beforeDeEscaped) /Dir:(%s)", value.c_str());
        outLine("tolvanPedanticMode:( afterDeEscaped) /Dir:(%s)", escaped.c_str());
    }
    secondSlot(Opt::Dir) = escaped;
    std::string& stored = optSlot(Opt::Dir);
    // Only the stored option text gets its ';' back; the list below is read from the escaped copy.
    for (char& c : stored)
        if (c == '\x02') c = ';';

    global().DirHead.clear();
    global().nReq = 0;
    readListOption(
        {.text = escaped, .optionName = "/Dir:", .out = &global().DirHead, .count = &global().nReq, .noChecks = true});
    // The length of the list decides, whatever count the reader stored.
    global().nReq = int(global().DirHead.size());
    // The width is that of the highest request number in base 62 plus one character: 5 requests
    // give 2, and 62 requests give 3.
    global().reqCodeWidth = int(toBase62(global().nReq).size()) + 1;

    Settings defaults;
    // The marks go in front of the defaults here, once, and every request starts from a copy. The
    // two list-valued settings carry a different mark from the four plain ones.
    defaults.subdirs = kInheritMark + toUpper(ov(Opt::s));
    defaults.attrMask = kInheritMark + ov2(Opt::a);
    defaults.sizeRange = kInheritMark + ov2(Opt::Srs);
    defaults.eaSizeRange = kInheritMark + ov2(Opt::Srz);
    defaults.dateRanges = kInheritListMark + ov(Opt::Srd);
    defaults.wildcards = kInheritListMark + ov(Opt::Wc);

    if (global().DirHead.empty()) gatherAssertFailed("global.DirHead != 0", "processDir", __LINE__);

    dirRequests().clear();
    int n = 0;
    // The loop takes a reference because hostPathElement may rewrite the element in DirHead.
    for (std::string& element : global().DirHead) {
        const size_t doraStart = hostPathElement(element);
        std::string el = trimSpaces('B', element);
        if (el.empty() || el[0] == '\x02')
            fatalMsg(109, "a directory name specified equates to spaces '%s'", shown.c_str());
        ++n;
        // This also catches a doraStart of 0, so the name cut off below cannot be empty.
        if (el[0] == '/') fatalMsg(109, "missing dir name");
        const size_t slash = doraStart;
        Settings s = defaults;
        DirRequest req;
        req.spec = element;
        // With slash at npos, substr takes the whole element as the name.
        req.dirName = el.substr(0, slash);
        if (slash != std::string::npos) {
            std::string rest = el.substr(slash);
            // Options are applied from left to right, so a later one of the same kind replaces the
            // earlier.
            while (!rest.empty()) {
                size_t next = rest.find('/', 1);
                std::string opt = trimSpaces('T', rest.substr(0, next));
                rest = next == std::string::npos ? std::string() : trimSpaces('T', rest.substr(next));
                applyDoraOption(opt, el, n, s);
            }
        }
        req.subdirs = s.subdirs;
        req.attrMask = s.attrMask;
        req.sizeRange = s.sizeRange;
        req.eaSizeRange = s.eaSizeRange;
        req.dateRanges = s.dateRanges;
        req.wildcards = s.wildcards;
        std::string processed;
        // The mark stays off the text the reader escapes and goes on the first
        // node, so that a leading ';' or '@' of the value is read as written.
        bool wcInherited = !req.wildcards.empty() && req.wildcards[0] == kInheritListMark;
        wcReader("", false, wcInherited ? std::string_view(req.wildcards).substr(1) : req.wildcards, processed,
                 &req.wildcardList, &req.wildcardCount);
        // An empty list gets one empty wildcard: gatherAll walks once per entry and would
        // otherwise pass over the request, and front() below needs an element.
        if (req.wildcardList.empty()) req.wildcardList.emplace_back();
        if (wcInherited) req.wildcardList.front().insert(req.wildcardList.front().begin(), kInheritListMark);
        req.wildcardCount = int(req.wildcardList.size());
        // Unlike the wildcards, the dates are read with the mark still in front; the gather driver
        // strips it from the entries when it uses them.
        srdReader(false, req.dateRanges, processed, &req.dateRangeList, &req.dateRangeCount);
        req.dateRangeCount = int(req.dateRangeList.size());
        dirRequests().push_back(std::move(req));
    }
}

// ---------------------------------------------------------------------------
// Small text routines.

std::string splitPathPart(char mode, std::string_view path) {
    // For "C:\a\b.txt", 'D' gives "C:", 'P' gives "\a\" and 'N' gives "b.txt".
    std::string p = trimSpaces('T', path);
    switch (mode) {
    case 'D': {
        size_t c = p.find(':');
        return c == std::string::npos ? std::string() : p.substr(0, c + 1);
    }
    case 'N': {
        size_t b = p.rfind('\\');
        if (b == std::string::npos) b = p.rfind(':');
        return b == std::string::npos ? p : p.substr(b + 1);
    }
    case 'P': {
        size_t b = p.rfind('\\');
        if (b == std::string::npos) return {};
        size_t c = p.find(':');
        size_t from = c == std::string::npos ? 0 : c + 1;
        // The first ':' can stand after the last '\', as in "\a:b"; there is no directory part
        // between them then.
        if (from > b) return {};
        return p.substr(from, b + 1 - from);
    }
    default: return {};
    }
}

void rmSpaces(std::string& text) {
    // The limit applies to the length before the blanks are taken out.
    if (text.size() >= 2050) gatherAssertFailed("len < 2050", "rmSpaces", __LINE__);
    removeChar(text, ' ');
}

void removeChar(std::string& text, char c) { std::erase(text, c); }

// ---------------------------------------------------------------------------
// Start-path resolution.

namespace {

enum class Resolve { Ok, NotDir };

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first three characters are the drive, its colon and the '\', as in "C:\".
std::string currentDriveRoot() { return currentDirectory().substr(0, 3); }

// Root of a UNC path "\\server\share\..." as "\\server\share\".
std::string uncRoot(const std::string& t) {
    // Expects text that starts with "\\". "\\srv\data\x?" has sep at 5 and the share's end at 10,
    // which gives "\\srv\data\".
    size_t server = 2;
    size_t sep = t.find('\\', server);
    if (sep == std::string::npos || sep == server) fatalMsg(125, "fatal verr1 line:%d\n", __LINE__);
    size_t shareEnd = t.find('\\', sep + 1);
    std::string share = t.substr(sep + 1, shareEnd == std::string::npos ? std::string::npos : shareEnd - sep - 1);
    // A share of "?" means that only a server was given, because resolveStartSpec adds a '?' after
    // the last '\'.
    if (share.empty() || share == "?") fatalMsg(125, "fatal verr2 line:%d\n", __LINE__);
    return t.substr(0, sep + 1) + share + "\\";
}

// Resolves a directory text in place into its canonical path ending in '\'.
Resolve resolveDir(std::string& t) {
    size_t colon = t.find(':');
    // A colon is accepted only once and only right after a drive letter. This keeps the uses of
    // t[0] below on a real drive.
    if (colon != std::string::npos && (colon != 1 || !isDriveLetter(t[0]) || t.find(':', 2) != std::string::npos))
        return Resolve::NotDir;
    if (t.empty()) t = currentDirectory();
    if (t.size() == 2 && t[1] == ':') {
        std::string cur;
        // Drives are numbered from 1, so 'C' asks for 3. An empty answer means that the drive's
        // current directory is its root.
        if (os::queryCurrentDir(upperAscii(t[0]) - 'A' + 1, cur) != 0) return Resolve::NotDir;
        t += '\\';
        if (!cur.empty()) t += cur + "\\";
        return Resolve::Ok;
    }
    if (t.size() == 4 && t.ends_with(":\\?")) {
        std::string cur;
        // The call only tests that the drive answers; cur is not used, and dropping the '?' leaves
        // the root.
        if (os::queryCurrentDir(upperAscii(t[0]) - 'A' + 1, cur) != 0) return Resolve::NotDir;
        t.pop_back();
        return Resolve::Ok;
    }
    if (t == "\\" || t == "\\?") {
        t = currentDriveRoot();
        return Resolve::Ok;
    }
    if (!hasWildcard(t) && !t.ends_with("...") && !t.ends_with("\\") && !t.ends_with(":")) t += '\\';

    std::string probe = t.ends_with("?") ? t : t + "?";
    // The probe has its own record, so the bounds gatherWildcard has just put into the shared one
    // stay as they are.
    RequestState rs;
    rs.kind = 1;
    WalkRequest walk;
    walk.searchPath = probe;
    walk.probe = true;
    walk.typeLetters = "DM";
    walk.attrMaskText = attrMaskText("D", 1);
    runWalk(walk, rs);
    for (const std::string& hit : probeHits()) {
        // The directory's own "." entry carries the canonical path: "C:\work\." without its dot is
        // "C:\work\". t is assigned before the clear, since hit refers into the list being
        // cleared.
        if (hit.ends_with("\\.")) {
            t = hit.substr(0, hit.size() - 1);
            probeHits().clear();
            return Resolve::Ok;
        }
    }
    probeHits().clear();

    os::DirSearch search;
    os::FileInfo info;
    // A directory that can be searched but showed no "." entry is taken for a root, so the text is
    // cut back to the root of its drive, share or current drive.
    int rc = search.findFirst(probe, 0x37, info);
    if (rc != 0 && rc != os::kNoMoreFiles) return Resolve::NotDir;
    if (t.size() >= 2 && t[1] == ':')
        t = strf("%c:\\", t[0]);
    else if (t.starts_with("\\\\"))
        t = uncRoot(t);
    else
        t = currentDriveRoot();
    return Resolve::Ok;
}

// Takes the text by value because resolveDir rewrites it; the leading blank is the status for a
// directory.
std::string resolvedOrFail(std::string t) { return resolveDir(t) == Resolve::Ok ? " " + t : std::string("*not a dir"); }

}  // namespace

std::string resolveStartSpec(std::string_view specIn) {
    if (specIn.size() >= 260) return "* dir too long";
    std::string s = trimSpaces('T', specIn);
    if (s.find_first_of("\t/|<>") != std::string::npos) return "* illegal characters in filepath/name";
    if (s == "\\\\") return "* missing unc name";
    size_t lastColon = s.rfind(':');
    if (lastColon != std::string::npos) {
        // Looking at the last colon rejects a second one too: "C:a:" has it at 3.
        if (lastColon != 1) return "* malformed filepath/name";
        if (s.size() == 2) return resolvedOrFail(s);
    }
    if (s == "\\") return resolvedOrFail(s);
    if (s.ends_with("\\")) {
        std::string t = s + "?";
        if (resolveDir(t) != Resolve::Ok) return "*not a dir";
        // Success must have replaced the '?' with a real path; one still there ends the run with
        // 126.
        if (t.ends_with("?")) fatalMsg(126, "please report cd1 tp1:%s result=%s\n", s.c_str(), t.c_str());
        return " " + t;
    }
    // A spec without a closing '\' may still name a directory, so that is tried first: "C:\work"
    // is probed as "C:\work\?".
    std::string t = s + "\\?";
    if (resolveDir(t) == Resolve::Ok) {
        if (t.ends_with("?")) t.pop_back();
        return " " + t;
    }
    // Otherwise the last part is a name: "C:\work\*.txt" leaves "C:\work\" to resolve. The name is
    // not returned; placeOf takes it from the spec again. A bare name leaves d empty, which
    // resolves to the current directory.
    std::string d = splitPathPart('D', s) + splitPathPart('P', s);
    if (d == "\\") {
        std::string root = "\\";
        // The result needs no test, as resolveDir accepts a lone "\" in every case.
        resolveDir(root);
        return "?" + root;
    }
    if (d.ends_with(".\\"))
        d.pop_back();
    else if (d.ends_with("\\"))
        d += '?';
    if (resolveDir(d) != Resolve::Ok) return "*not a dir";
    // This point is reached only when s did not resolve as a directory; without the test, ".."
    // would be handed on as a file name.
    if (s.ends_with("\\..")) return "* illegal use of '\\..'";
    return "?" + d;
}

}  // namespace tolvan
