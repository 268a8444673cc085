/*
 * Runs the gathering: one directory walk for each wildcard of each request, then the run's totals
 * and the aborts put off until the end. gatherAll resets the run's record and calls
 * gatherWildcard, which joins directory and wildcard, resolves the start with resolveStartSpec,
 * displays the search, calls runWalk and adds up the counts. The walks share one RequestState,
 * g.cuft: gatherAll sets what holds for the whole run, and setRequestBounds overwrites the rest
 * before a walk. The requests must already have been built, and read-ahead is set up before the
 * first walk and stopped after the last.
 */
#include "gather/gather_driver.h"

#include <algorithm>
#include <cstdlib>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "drives/drives.h"
#include "gather/admission.h"
#include "gather/dir_requests.h"
#include "gather/walk.h"
#include "options/field_settings.h"
#include "options/value_lists.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "records/list_request.h"
#include "search/content_search.h"

namespace tolvan {

std::string attrMaskText(std::string_view letters, int type) {
    std::string_view order = type == 1 ? "ADHRSTCOEVLPN#" : type == 2 ? "ADSHRTCOEVLPN#" : "SCAZBDK";
    // The result has one character per letter of order, at that letter's position. Type 1 with "D"
    // gives "*+" followed by twelve '*'. Types 1 and 2 place some letters differently, so their
    // masks cannot be exchanged.
    std::string out(order.size(), type == 2 ? '+' : '*');
    char modifier = 0;
    for (char c : letters) {
        // A modifier holds for the next letter only: with type 1, "-DH" sets '-' for D and '+' for
        // H. A letter not in order is skipped but still uses up the modifier.
        if (c == '$' || c == '*' || c == '-') {
            modifier = c;
            continue;
        }
        size_t pos = order.find(upperAscii(c));
        if (pos != std::string_view::npos) out[pos] = modifier ? modifier : '+';
        modifier = 0;
    }
    return out;
}

namespace {

constexpr const char* kWcLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Must equal the number of letters in kWcLetters, which gatherWildcard indexes without a check of
// its own.
constexpr int kMaxWildcards = 62;
constexpr const char* kDeferredTail = " all filespec/dirspec(s) processed";

// The first character of the processed value decides; an empty value falls back to the option's
// letter. The result is upper case, so callers compare with capitals only.
char upperOpt(const OptionValues& opts, Opt o) {
    const std::string& v = opts.processed(o);
    return upperAscii(v.empty() ? opts.letter(o) : v[0]);
}

// What the steps of the gathering read and fill: the run's gathering
// record, the option values and lists, and the requests.
struct Gathering {
    // The members refer to data that the Run holds, so a Gathering must not outlive the run it was
    // made from.
    GatherGlobals& g;
    const OptionValues& opts;
    const OptionLists& lists;
    const std::vector<DirRequest>& dirRequests;
    const std::vector<ListRequest>& listRequests;
};

std::string stripMark(const std::string& s, char mark, bool* inherited = nullptr) {
    bool marked = !s.empty() && s[0] == mark;
    if (inherited) *inherited = marked;
    return marked ? s.substr(1) : s;
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The first report request that risks ambiguous file locations gets the
// TOLVAN168 warning.
void ambiguityWarning(const Gathering& ga) {
    // File locations can be ambiguous only with more than one search, be it several requests or
    // several wildcards in one of them.
    bool multi = ga.g.nReq > 1;
    for (const DirRequest& r : ga.dirRequests)
        if (r.wildcardCount > 1) multi = true;
    int number = 0;
    for (const ListRequest& lr : ga.listRequests) {
        // Counted before the skips, so the number in the warning is the request's position among
        // all list requests, from 1.
        ++number;
        // A report that shows the field 'H' with a nonzero Lfh is left out, as the warning's own
        // advice suggests.
        if (optValue("Lfh", lr.fields) != '0' && contains(lr.layout, 'H')) continue;
        if (!multi || !contains(lr.layout, 'F')) continue;
        char lff = optValue("Lff", lr.fields);
        bool risk = false;
        if (lff == '1' || lff == '2') {
            risk = true;
        } else if (lff == '5' || lff == '6') {
            std::string po = toUpper(lr.primaryOrder);
            // With Lff at 5 or 6 the sort order or the summary type can create the risk by itself;
            // otherwise Lrrs decides, and 1, 2 or 3 rules it out.
            if (contains(po, 'X') || contains(po, 'R') || contains(po, '*') || lr.reqSummaryType == "1") {
                risk = true;
            } else {
                char rrs = optValue("Lrrs", lr.fields);
                risk = rrs != '1' && rrs != '2' && rrs != '3';
            }
        }
        if (risk)
            warnMsg(1,
                    "TOLVAN168: warning using /Lfh0 (or having no 'H' in /Lxlo:) with multiple requests while "
                    "/Lff1 or /Lff2 is active may lead to file location ambiguities, try a non zero value for "
                    "/Lfh (and include 'H' in /Lxlo:); Detected while checking:'/List:%s' (ListReq#:%d)\n",
                    lr.text.c_str(), number);
    }
}

bool isExistingDir(const std::string& path) {
    os::FileInfo info;
    // A failed query gives false, so a missing path and a plain file look the same to the caller.
    return os::queryPathInfo(path, info) == 0 && (info.attributes & os::kAttrDirectory);
}

// A request's settings without their inherited marks; `overrides` says
// whether any of them is the request's own.
struct WildcardSettings {
    std::string subdirs, attrs, sizeRange, eaRange;
    bool overrides = false;
};

WildcardSettings settingsOf(const DirRequest& req) {
    WildcardSettings ws;
    bool inhS, inhA, inhSz, inhEa;
    ws.subdirs = stripMark(req.subdirs, kInheritMark, &inhS);
    ws.attrs = stripMark(req.attrMask, kInheritMark, &inhA);
    ws.sizeRange = stripMark(req.sizeRange, kInheritMark, &inhSz);
    ws.eaRange = stripMark(req.eaSizeRange, kInheritMark, &inhEa);
    // Dates and wildcards are only tested for their mark here; their values are taken from the
    // request's lists.
    const bool inhD = !req.dateRanges.empty() && req.dateRanges[0] == kInheritListMark;
    const bool inhW = !req.wildcards.empty() && req.wildcards[0] == kInheritListMark;
    // One setting without its mark is enough. An empty string has no mark and so counts as the
    // request's own.
    ws.overrides = !(inhS && inhA && inhSz && inhEa && inhD && inhW);
    return ws;
}

// The search path as given: the request's directory joined with the wildcard.
std::string givenSearchSpec(const OptionValues& opts, const DirRequest& req, const std::string& givenWc) {
    if (givenWc.empty()) return req.dirName;
    // With /Wco at 0 a '\' is put between the two unless the directory already ends in one:
    // "C:\work" and "*.c" give "C:\work\*.c". With other values they are joined as they stand,
    // giving "C:\work*.c".
    if (opts.letter(Opt::Wco) == '0') return req.dirName + (req.dirName.ends_with("\\") ? "" : "\\") + givenWc;
    if (req.dirName == ".") {
        std::string cur = currentDirectory();
        // Joining "." directly would produce ".*.c", so the current directory is used instead. Its
        // last character, the '\', is dropped unless the text is just a root such as "C:\".
        if (cur.size() > 3) cur.pop_back();
        return cur + givenWc;
    }
    return req.dirName + givenWc;
}

// Reads a "low,high" range ("$" or no high: none) into its bounds.
template <class T, class Parse>
void setRange(const std::string& range, bool& active, bool& highPresent, T& low, T& high, Parse parse) {
    active = !iequals(range, "ALL");
    highPresent = false;
    low = high = 0;
    if (!active) return;
    size_t c = range.find(',');
    // The whole range goes to the parser, which has to stop at the comma. "100,$" and "100" both
    // give a low bound of 100 and no high bound; for "100,200" the high bound is 200.
    low = parse(range);
    std::string hi = c == std::string::npos ? std::string("$") : range.substr(c + 1);
    highPresent = hi != "$";
    if (highPresent) high = parse(hi);
}

// The size, EA-size and date bounds the walk admits entries by.
void setRequestBounds(RequestState& rs, const DirRequest& req, const WildcardSettings& ws, const std::string& code,
                      char letter) {
    // The fields not assigned here, such as the exclusions and the search text, keep what
    // gatherAll stored in the same record.
    rs.kind = 0;
    rs.sizeRange = ws.sizeRange;
    rs.eaSizeRange = ws.eaRange;
    setRange(ws.sizeRange, rs.sizeActive, rs.sizeHighPresent, rs.sizeLow, rs.sizeHigh,
             [](const std::string& t) { return std::strtod(t.c_str(), nullptr); });
    setRange(ws.eaRange, rs.eaActive, rs.eaHighPresent, rs.eaLow, rs.eaHigh,
             [](const std::string& t) { return int32_t(parseLeadingInt(t)); });
    rs.datesAll = false;
    // One ALL among the dates is enough to set the flag, whatever other ranges stand beside it.
    for (const std::string& d : req.dateRangeList)
        if (iequals(stripMark(d, kInheritListMark), "ALL")) rs.datesAll = true;
    // Only a pointer is stored, so the request must stay in place until its walk is over.
    rs.dateRanges = &req.dateRangeList;
    rs.datesInherited = !req.dateRangeList.empty() && !req.dateRangeList.front().empty() &&
                        req.dateRangeList.front()[0] == kInheritListMark;
    rs.reqCode = code;
    rs.wcLetter = letter;
}

// TOLVAN151 (or the end with 128, /Laifs:A) for a spec that does not resolve.
void reportInvalidSpec(Gathering& ga, const std::string& spec, const std::string& givenWc) {
    // Set whatever /Laifs says. 'L' and 'Y' warn now, and 'Y' also makes gatherAll end the run
    // after the last walk; 'A' ends it at once, and other values stay silent.
    ga.g.invalidSpecSeen = true;
    const char laifs = upperOpt(ga.opts, Opt::Laifs);
    std::string wcNote = givenWc.empty() ? std::string() : strf(" (/Wc:%s)", givenWc.c_str());
    if (laifs == 'L' || laifs == 'Y') {
        if (givenWc.empty())
            warnMsg(1, "TOLVAN151: (/Laifs:%c)   invalid filepath Spec:'%s'\n", laifs, spec.c_str());
        else
            warnMsg(1, "TOLVAN151: (/Laifs:%c)   invalid filepath Spec:'%s'%s\n", laifs, spec.c_str(), wcNote.c_str());
    } else if (laifs == 'A') {
        if (givenWc.empty()) fatalMsg(128, "(/Laifs:A)   invalid filepath Spec:'%s'", spec.c_str());
        fatalMsg(128, "(/Laifs:A)   invalid filepath Spec:'%s'%s", spec.c_str(), wcNote.c_str());
    }
}

// Where a resolved file specification walks: its directory and the
// wildcard in it.
struct SearchPlace {
    std::string dir, wc;
    bool wcFromName = false;  // the wildcard is the name part of the file specification
    std::string wcNote;       // the given wildcard, when it differs
    std::string searchPath;
    int relPathOffset = 0;
};

SearchPlace placeOf(const std::string& resolved, const std::string& spec, const std::string& givenWc) {
    SearchPlace p;
    // The first character is the status from resolveStartSpec and the rest is the path; '*' has
    // been dealt with by the caller. A blank status leaves wc empty, because the whole spec was a
    // directory.
    p.dir = resolved.substr(1);
    if (resolved[0] == '?') {
        p.wc = splitPathPart('N', spec);
        p.wcFromName = true;
        // With wc cleared, the search path is just the root of that drive.
        if (p.wc == "." && (iequals(p.dir, "A:\\") || iequals(p.dir, "B:\\"))) p.wc.clear();
    }
    p.wcNote = p.wc != givenWc ? strf(" /Wc:<\"%s\">", givenWc.c_str()) : std::string();
    const std::string sep = p.dir.ends_with("\\") ? "" : "\\";
    p.searchPath = p.dir + sep + p.wc;
    // The length of the directory with its closing '\', which is where the relative part of a path
    // begins: for "C:\work\*.c" it is 8.
    p.relPathOffset = int(p.dir.size() + sep.size());
    return p;
}

// Marks the drive of `dir` used and sets the multi-request flag.
void noteDriveAndRequests(GatherGlobals& g, const std::string& dir, const DirRequest& req) {
    // A path without a drive letter, such as a UNC one, marks no drive. The index is the
    // upper-case letter itself, not a drive number.
    if (dir.size() >= 2 && dir[1] == ':') {
        unsigned char d = static_cast<unsigned char>(upperAscii(dir[0]));
        g.driveUsed[d] = g.driveUsed2[d] = true;
    }
    // Gives the same value throughout a run: with several requests it is true for each, and with
    // one there is only one wildcard count to look at.
    g.multiRequest = g.nReq > 1 || req.wildcardCount > 1;
}

// The texts the "searching for" display and the warnings show.
struct WalkLabels {
    std::string label, dirPart, codePart, wcPart;
};

WalkLabels labelsOf(const Gathering& ga, const DirRequest& req, const std::string& code, char letter,
                    const SearchPlace& p) {
    // Request 1 with its first wildcard shows as "[  1a]".
    const std::string codeText = strf("[%3s%c]", code.c_str(), letter);
    WalkLabels l;
    if (ga.g.multiRequest) {
        l.label = "searching for         entries in ";
        l.dirPart = strf("%-15s", strf("/Dir:\"%s\"", req.dirName.c_str()).c_str()) + codeText;
        l.codePart = codeText;
    } else {
        l.label = "searching for entries in";
        l.dirPart = strf("/Dir:\"%s\" ", req.dirName.c_str());
        if (ga.opts.letter(Opt::Soo) == '3') l.codePart = codeText;
    }
    // Square brackets mark a wildcard taken from the name part of the spec; wcNote adds the given
    // one when the two differ.
    l.wcPart = p.wcFromName ? strf("/Wc:[\"%s\"]%s", p.wc.c_str(), p.wcNote.c_str())
                            : strf("/Wc:\"%s\" %s", p.wc.c_str(), p.wcNote.c_str());
    return l;
}

// The literal modes: "?" (1: list it, 2: ...) and "." looked for literally.
struct LiteralModes {
    int question = 0, dot = 0;
};

LiteralModes literalModesOf(const OptionValues& opts, const std::string& spec, const std::string& searchPath) {
    const bool dotRequest = spec == ".\\" || spec.ends_with("\\.\\") || spec.ends_with(":.\\");
    const bool questionRequest = spec == "?." || spec.ends_with("\\?.") || spec.ends_with(":?.");
    LiteralModes m;
    const int yme = opts.letter(Opt::Yme) - '0';
    // /Yme at 1 acts only on the "?." forms, while 2 and 3 also act on a search path ending in
    // "\?". Only 3 yields mode 2.
    if (yme > 0 && (questionRequest || (yme >= 2 && searchPath.ends_with("\\?")))) m.question = yme == 3 ? 2 : 1;
    const int deo = opts.letter(Opt::Deo) - '0';
    if (deo > 0) {
        if (dotRequest)
            m.dot = 1;
        else if (deo == 2 && (!hasWildcard(spec) || m.question) &&
                 (searchPath.ends_with("\\") || isExistingDir(searchPath)))
            m.dot = 1;
    }
    return m;
}

// What one wildcard walk shows before it starts.
struct WalkDisplay {
    // The references point to locals of gatherWildcard and are valid only during the showWalk
    // call.
    const DirRequest& req;
    const WildcardSettings& settings;
    const WalkLabels& labels;
    const std::string& searchPath;
    const std::string& sub;
    LiteralModes modes;
    bool overrides = false;
    bool lastOfRun = false;
};

void showWalk(const Gathering& ga, const WalkDisplay& d) {
    const char soo = ga.opts.letter(Opt::Soo);
    if (soo == '0') return;
    const WalkLabels& l = d.labels;
    outLine("%s %s%s", l.label.c_str(), l.codePart.c_str(), strf("\"%s\"", d.searchPath.c_str()).c_str());
    // /Soo 3 shows the details for each walk, 2 with several searches, 1 and 4 when the request
    // overrides a setting, and 5 in either of these two cases.
    bool details = soo == '3' || (soo == '2' && ga.g.multiRequest) ||
                   (soo == '5' && (d.overrides || ga.g.multiRequest)) || ((soo == '1' || soo == '4') && d.overrides);
    if (!details) return;
    // The label's length is the indent, which lines the details up under the search path.
    const int w = int(l.label.size());
    outLine("%*s  %s", w, " ", l.dirPart.c_str());
    outLine("%*s   %s", w, " ", l.wcPart.c_str());
    outLine("%*s    /s%s", w, " ", d.sub.c_str());
    outLine("%*s    /a%s", w, " ", d.settings.attrs.c_str());
    outLine("%*s  /Srs:%s", w, " ", d.settings.sizeRange.c_str());
    outLine("%*s  /Srz:%s", w, " ", d.settings.eaRange.c_str());
    const auto& dr = d.req.dateRangeList;
    // The test i == 0 prints one /Srd: line even when the list is empty. "; ^" after a range says
    // that another follows.
    for (size_t i = 0; i < dr.size() || i == 0; ++i) {
        std::string range = i < dr.size() ? stripMark(dr[i], kInheritListMark) : std::string();
        const char* more = i + 1 < dr.size() ? "; ^" : "";
        if (i == 0)
            outLine("%*s  /Srd:%s%s", w, " ", range.c_str(), more);
        else
            outLine("%*s       %s%s", w, " ", range.c_str(), more);
    }
    if (d.modes.dot) outLine("%*s *NOTE* looking literally for \".\"", w, " ");
    if (d.modes.question) outLine("%*s *NOTE* looking literally for \"?\"", w, " ");
    if (!d.lastOfRun) outLine("%s", "");
}

// How far and what the walk descends, from the /s value.
struct WalkMode {
    std::string typeLetters;
    int branchSkip = 0;
    int depthLimit = 0;
};

WalkMode walkModeOf(GatherGlobals& g, const std::string& sub, int startLevel) {
    WalkMode m;
    // The start level is the limit for CUR and NO; the branch for subdirectories replaces it.
    m.depthLimit = startLevel;
    if (sub == "CUR") {
        m.typeLetters = "bl";
    } else if (sub == "NO") {
        m.typeLetters = "fl";
    } else {
        g.anySubdirs = true;
        m.typeLetters = "bsl";
        // The two skips add up: XH gives 2, XS gives 4, and both together in either order give 6.
        if (sub.ends_with("XSH") || sub.ends_with("XHS"))
            m.branchSkip = 6;
        else if (sub.ends_with("XH"))
            m.branchSkip = 2;
        else if (sub.ends_with("XS"))
            m.branchSkip = 4;
        // A value that begins with X has no number in front, so it descends without a practical
        // limit, like ALL.
        if (sub.starts_with("ALL") || sub.starts_with("X"))
            m.depthLimit = 99999;
        else
            m.depthLimit = startLevel + int(parseLeadingInt(sub)) - 1;
    }
    return m;
}

// Adds a walk's counts to the run's totals.
void addWalkTotals(Gathering& ga, const RequestState& rs, long walkCount, long emptyDirDots) {
    // Counts from the record are added after each walk, before the next walk uses the same record
    // again.
    ga.g.knownNonUniq += rs.nonUniqueCount;
    ga.g.runEntryTotal += walkCount;
    ga.g.emptyDirDots += emptyDirDots;
    ga.g.schWarnTotal += rs.schWarnFiles;
    ga.g.schMemWarnTotal += rs.schMemWarnFiles;
    if (upperOpt(ga.opts, Opt::Lasfw) == 'T' && rs.schWarnFiles != 0)
        warnMsg(1, "TOLVAN166: /Lasfw:T filesSkipped:(%5d)\n", rs.schWarnFiles);
}

// TOLVAN155 (or the end with 127, /Lanf:A) for a walk that found nothing.
void reportNothingFound(Gathering& ga, const WalkLabels& l, const std::string& wc) {
    // Works like reportInvalidSpec: the flag is set in every case, and 'Y' warns now and ends the
    // run in gatherAll.
    ga.g.noFilesSeen = true;
    const char lanf = upperOpt(ga.opts, Opt::Lanf);
    std::string wcShown = wc.empty() ? std::string() : strf(" %s", l.wcPart.c_str());
    if (lanf == 'L' || lanf == 'Y')
        warnMsg(1, "TOLVAN155: (/Lanf:%c)   NO (qualified) files found with: %s%s\n", lanf, l.dirPart.c_str(),
                wcShown.c_str());
    else if (lanf == 'A')
        fatalMsg(127, "(/Lanf:A)   NO (qualified) files found with: %s%s", l.dirPart.c_str(), wcShown.c_str());
}

// One wildcard of one request: resolve, show, walk, count.
void gatherWildcard(Gathering& ga, const DirRequest& req, int reqNo, const std::string& code, int wcNo) {
    GatherGlobals& g = ga.g;
    RequestState& rs = g.cuft;
    // wcNo starts at 1, and gatherAll has already refused requests with more wildcards than there
    // are letters.
    const char letter = kWcLetters[wcNo - 1];
    const bool lastOfRun = reqNo == g.nReq && wcNo == req.wildcardCount;

    const WildcardSettings ws = settingsOf(req);
    bool overrides = ws.overrides;
    const std::string givenWc = stripMark(req.wildcardList[wcNo - 1], kInheritListMark);
    const std::string spec = givenSearchSpec(ga.opts, req, givenWc);
    setRequestBounds(rs, req, ws, code, letter);

    const std::string resolved = resolveStartSpec(spec);
    if (resolved[0] == '*') {
        reportInvalidSpec(ga, spec, givenWc);
        // Only this wildcard is given up. It gets no short-hand entry and no totals, and the run
        // goes on with the next one.
        return;
    }
    const SearchPlace place = placeOf(resolved, spec, givenWc);
    rs.relPathOffset = place.relPathOffset;
    const int startLevel = pathLevel(place.dir);
    noteDriveAndRequests(g, place.dir, req);

    const WalkLabels labels = labelsOf(ga, req, code, letter, place);
    // Entered before the walk, so a search that finds nothing is listed as well.
    g.shorthandList.push_back(
        strf("sl> ++[%3s%c] %s", code.c_str(), letter, strf("<\"%s\">", place.searchPath.c_str()).c_str()));

    const LiteralModes modes = literalModesOf(ga.opts, spec, place.searchPath);
    // Literal listings never descend.
    std::string sub = toUpper(ws.subdirs);
    // NO and CUR do not descend anyway and keep their meaning. Question mode 2 is not held back
    // here.
    if ((modes.dot || modes.question == 1) && sub != "NO" && sub != "CUR") {
        sub = "CUR";
        // Counting the forced CUR as an override makes showWalk print the details, and with them
        // the changed /s value, at /Soo 1 and 5.
        if (ga.opts.letter(Opt::Soo) != '4') overrides = true;
    }
    showWalk(ga, {req, ws, labels, place.searchPath, sub, modes, overrides, lastOfRun});

    const WalkMode mode = walkModeOf(g, sub, startLevel);
    if (reqNo <= 24) os::flushAll();
    WalkRequest walk;
    walk.searchPath = place.searchPath;
    walk.startLevel = startLevel;
    walk.depthLimit = mode.depthLimit;
    walk.literalQMode = modes.question;
    walk.literalDotMode = modes.dot;
    walk.typeLetters = mode.typeLetters;
    walk.attrMaskText = attrMaskText(ws.attrs, 1);
    walk.branchSkipMode = mode.branchSkip;
    const WalkResult got = runWalk(walk, rs);
    if (got.status != 0) fatalMsg(123, " sCUFT failed with fatal error:%d", got.status);
    addWalkTotals(ga, rs, got.admitted, got.emptyDirDots);

    // The first short-hand code.
    if (g.nReq < 3 && g.firstShCode.empty() && reqNo == 1) g.firstShCode = strf("%3s%c", code.c_str(), letter);

    // The dots of empty directories are admitted by the walk but do not count as found, so a walk
    // with nothing else is reported as empty.
    const long foundCount = got.admitted - got.emptyDirDots;
    if (foundCount == 0) reportNothingFound(ga, labels, place.wc);

    // The per-walk found line.
    if (!(g.nReq == 1 && req.wildcardCount == 1) && ga.opts.letter(Opt::Foo) == '1') {
        std::string line = strf("   Found:%8ld new Entries;", foundCount);
        if (rs.nonUniqueCount != 0) line += strf("%8d KnownNonUniq", rs.nonUniqueCount);
        outLine("%s", line.c_str());
    }
}

}  // namespace

int gatherAll(Run& run, void (*atFirstRequest)()) {
    Gathering ga{run.gathering.get(), run.optionValues.get(), run.optLists.get(), run.dirRequests.get(),
                 run.listRequests.get()};
    GatherGlobals& g = ga.g;
    const OptionValues& opts = ga.opts;
    // The totals and flags are cleared first, since the walks only add to them or set them.
    g.anySubdirs = false;
    g.multiRequest = false;
    g.noFilesSeen = g.invalidSpecSeen = g.nonUniqueSeen = false;
    g.shorthandList.clear();
    g.firstShCode.clear();
    g.runEntryTotal = 0;
    g.knownNonUniq = 0;
    g.emptyDirDots = 0;
    g.schWarnTotal = g.schMemWarnTotal = 0;
    run.searchState.get() = SearchState{};

    RequestState& rs = g.cuft;
    rs = RequestState{};
    // These three fields come after the reset of the record, which would wipe them, and hold for
    // the whole run.
    rs.exclusions = &ga.lists.xr1;
    // Anything but a digit counts as 0.
    rs.noReadMode = opts.letter(Opt::Nr) >= '0' && opts.letter(Opt::Nr) <= '9' ? opts.letter(Opt::Nr) - '0' : 0;
    rs.searchText = opts.of(Opt::Sch);

    // The hook may be null. It runs after the reset and before the first warning or walk.
    if (atFirstRequest) atFirstRequest();
    ambiguityWarning(ga);

    // Directories are read ahead by worker threads; tolvanReadAhead=N sets
    // how many (0: none). The walk sees the same either way.
    if (auto n = os::getEnv("tolvanReadAhead"); n && !n->empty() && (*n)[0] >= '0' && (*n)[0] <= '9')
        os::setReadAheadThreads(int(std::min<long long>(parseLeadingInt(*n), os::kMaxReadAheadThreads)));
    // With search items the workers read the small files too; the search
    // leaves file times as it would reading them itself.
    os::setReadAheadContent(!ga.lists.schItems.empty(), opts.of(Opt::Mf2).find('5') == std::string::npos);

    int reqNo = 0;
    for (const DirRequest& req : ga.dirRequests) {
        ++reqNo;
        // The position from 1, written in base 62, is the code that the displays and the entries
        // of this request carry.
        const std::string code = toBase62(reqNo);
        if (req.wildcardCount > kMaxWildcards) fatalMsg(110, "too many wildcards -- limit is %d", kMaxWildcards);
        // Bounded by the list as well as by the count, so that a count larger than the list cannot
        // index past its end.
        for (int w = 1; w <= req.wildcardCount && w <= int(req.wildcardList.size()); ++w)
            gatherWildcard(ga, req, reqNo, code, w);
    }

    // Read-ahead ends here, ahead of the deferred aborts, because fatalMsg does not come back.
    os::stopReadAhead();
    releaseNameIndex();

    // Deferred aborts, then the total line.
    const bool nfY = upperOpt(opts, Opt::Lanf) == 'Y' && g.noFilesSeen;
    const bool isY = upperOpt(opts, Opt::Laifs) == 'Y' && g.invalidSpecSeen;
    const bool nuY = upperOpt(opts, Opt::Lanu) == 'Y' && g.nonUniqueSeen;
    // One abort speaks for all that are pending: 127 goes before 128, and 128 before 142. With an
    // invalid spec and nothing found, the run ends with 127 and " or TOLVAN128:" in the text.
    if (nfY) {
        std::string prefix = std::string(nuY ? " or TOLVAN142:" : "") + (isY ? " or TOLVAN128:" : "");
        fatalMsg(127, "%s%s", prefix.c_str(), kDeferredTail);
    }
    if (isY) fatalMsg(128, "%s%s", nuY ? " or TOLVAN142:" : "", kDeferredTail);
    if (nuY) fatalMsg(142, "%s%s", "", kDeferredTail);
    // Reached only when no deferred abort applied. The dots of empty directories are taken off
    // here just as they are per walk.
    if (opts.letter(Opt::Foo) != '0')
        outPrintf("TotFound:%8ld uniqEntries @ %s %s; TotKnownNonUniq:%ld\n", g.runEntryTotal - g.emptyDirDots,
                  run.run.get().runDateText.c_str(), run.run.get().runTimeText.c_str(), g.knownNonUniq);
    return 0;
}

}  // namespace tolvan
