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
    std::string out(order.size(), type == 2 ? '+' : '*');
    char modifier = 0;
    for (char c : letters) {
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
constexpr int kMaxWildcards = 62;
constexpr const char* kDeferredTail = " all filespec/dirspec(s) processed";

char upperOpt(Opt o) {
    const std::string& v = ov2(o);
    return upperAscii(v.empty() ? ovc(o) : v[0]);
}

std::string stripMark(const std::string& s, char mark, bool* inherited = nullptr) {
    bool marked = !s.empty() && s[0] == mark;
    if (inherited) *inherited = marked;
    return marked ? s.substr(1) : s;
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The first report request that risks ambiguous file locations gets the
// TOLVAN168 warning.
void ambiguityWarning() {
    bool multi = global.nReq > 1;
    for (const DirRequest& r : dirRequests)
        if (r.wildcardCount > 1) multi = true;
    int number = 0;
    for (const ListRequest& lr : listRequests) {
        ++number;
        if (optValue("Lfh", lr.fields) != '0' && contains(lr.layout, 'H')) continue;
        if (!multi || !contains(lr.layout, 'F')) continue;
        char lff = optValue("Lff", lr.fields);
        bool risk = false;
        if (lff == '1' || lff == '2') {
            risk = true;
        } else if (lff == '5' || lff == '6') {
            std::string po = toUpper(lr.primaryOrder);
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
    return os::queryPathInfo(path, info) == 0 && (info.attributes & os::kAttrDirectory);
}

// One wildcard of one request: resolve, show, walk, count.
void gatherWildcard(const DirRequest& req, int reqNo, const std::string& code, int wcNo) {
    RequestState& rs = global.cuft;
    const char letter = kWcLetters[wcNo - 1];
    const bool lastOfRun = reqNo == global.nReq && wcNo == req.wildcardCount;

    // Settings without their inherited marks.
    bool inhS, inhA, inhSz, inhEa, inhD, inhW;
    std::string subdirs = stripMark(req.subdirs, kInheritMark, &inhS);
    std::string attrs = stripMark(req.attrMask, kInheritMark, &inhA);
    std::string sizeRange = stripMark(req.sizeRange, kInheritMark, &inhSz);
    std::string eaRange = stripMark(req.eaSizeRange, kInheritMark, &inhEa);
    inhD = !req.dateRanges.empty() && req.dateRanges[0] == kInheritListMark;
    inhW = !req.wildcards.empty() && req.wildcards[0] == kInheritListMark;
    bool overrides = !(inhS && inhA && inhSz && inhEa && inhD && inhW);
    const std::string givenWc = stripMark(req.wildcardList[wcNo - 1], kInheritListMark);

    // Search path.
    std::string spec;
    if (givenWc.empty()) {
        spec = req.dirName;
    } else if (ovc(Opt::Wco) == '0') {
        spec = req.dirName + (req.dirName.ends_with("\\") ? "" : "\\") + givenWc;
    } else if (req.dirName == ".") {
        std::string cur = currentDirectory();
        if (cur.size() > 3) cur.pop_back();
        spec = cur + givenWc;
    } else {
        spec = req.dirName + givenWc;
    }

    // Literal modes.
    bool dotRequest = spec == ".\\" || spec.ends_with("\\.\\") || spec.ends_with(":.\\");
    bool questionRequest = spec == "?." || spec.ends_with("\\?.") || spec.ends_with(":?.");

    // Bounds.
    rs.kind = 0;
    rs.sizeRange = sizeRange;
    rs.eaSizeRange = eaRange;
    rs.sizeActive = !iequals(sizeRange, "ALL");
    rs.sizeHighPresent = false;
    rs.sizeLow = rs.sizeHigh = 0;
    if (rs.sizeActive) {
        size_t c = sizeRange.find(',');
        rs.sizeLow = std::strtod(sizeRange.c_str(), nullptr);
        std::string hi = c == std::string::npos ? std::string("$") : sizeRange.substr(c + 1);
        rs.sizeHighPresent = hi != "$";
        if (rs.sizeHighPresent) rs.sizeHigh = std::strtod(hi.c_str(), nullptr);
    }
    rs.eaActive = !iequals(eaRange, "ALL");
    rs.eaHighPresent = false;
    rs.eaLow = rs.eaHigh = 0;
    if (rs.eaActive) {
        size_t c = eaRange.find(',');
        rs.eaLow = int32_t(parseLeadingInt(eaRange));
        std::string hi = c == std::string::npos ? std::string("$") : eaRange.substr(c + 1);
        rs.eaHighPresent = hi != "$";
        if (rs.eaHighPresent) rs.eaHigh = int32_t(parseLeadingInt(hi));
    }
    rs.datesAll = false;
    for (const std::string& d : req.dateRangeList)
        if (iequals(stripMark(d, kInheritListMark), "ALL")) rs.datesAll = true;
    rs.dateRanges = &req.dateRangeList;
    rs.datesInherited = !req.dateRangeList.empty() && !req.dateRangeList.front().empty() &&
                        req.dateRangeList.front()[0] == kInheritListMark;
    rs.reqCode = code;
    rs.wcLetter = letter;

    // Resolution.
    const char laifs = upperOpt(Opt::Laifs);
    std::string resolved = resolveStartSpec(spec);
    if (resolved[0] == '*') {
        global.invalidSpecSeen = true;
        std::string wcNote = givenWc.empty() ? std::string() : strf(" (/Wc:%s)", givenWc.c_str());
        if (laifs == 'L' || laifs == 'Y') {
            if (givenWc.empty())
                warnMsg(1, "TOLVAN151: (/Laifs:%c)   invalid filepath Spec:'%s'\n", laifs, spec.c_str());
            else
                warnMsg(1, "TOLVAN151: (/Laifs:%c)   invalid filepath Spec:'%s'%s\n", laifs, spec.c_str(),
                        wcNote.c_str());
        } else if (laifs == 'A') {
            if (givenWc.empty()) fatalMsg(128, "(/Laifs:A)   invalid filepath Spec:'%s'", spec.c_str());
            fatalMsg(128, "(/Laifs:A)   invalid filepath Spec:'%s'%s", spec.c_str(), wcNote.c_str());
        }
        return;
    }
    std::string dir = resolved.substr(1);
    std::string wc;
    bool wcFromName = false;
    if (resolved[0] == '?') {
        wc = splitPathPart('N', spec);
        wcFromName = true;
        if (wc == "." && (iequals(dir, "A:\\") || iequals(dir, "B:\\"))) wc.clear();
    }
    std::string wcNote = wc != givenWc ? strf(" /Wc:<\"%s\">", givenWc.c_str()) : std::string();
    const std::string sep = dir.ends_with("\\") ? "" : "\\";
    const std::string searchPath = dir + sep + wc;
    rs.relPathOffset = int(dir.size() + sep.size());
    const int startLevel = pathLevel(dir);
    int depthLimit = startLevel;

    // Drives and the multi-request flag.
    if (dir.size() >= 2 && dir[1] == ':') {
        unsigned char d = static_cast<unsigned char>(upperAscii(dir[0]));
        global.driveUsed[d] = global.driveUsed2[d] = true;
    }
    global.multiRequest = global.nReq > 1 || req.wildcardCount > 1;

    // Labels.
    const char soo = ovc(Opt::Soo);
    const std::string codeText = strf("[%3s%c]", code.c_str(), letter);
    std::string label, dirPart, codePart;
    if (global.multiRequest) {
        label = "searching for         entries in ";
        dirPart = strf("%-15s", strf("/Dir:\"%s\"", req.dirName.c_str()).c_str()) + codeText;
        codePart = codeText;
    } else {
        label = "searching for entries in";
        dirPart = strf("/Dir:\"%s\" ", req.dirName.c_str());
        if (soo == '3') codePart = codeText;
    }
    const std::string wcPart = wcFromName ? strf("/Wc:[\"%s\"]%s", wc.c_str(), wcNote.c_str())
                                          : strf("/Wc:\"%s\" %s", wc.c_str(), wcNote.c_str());
    global.shorthandList.push_back(
        strf("sl> ++[%3s%c] %s", code.c_str(), letter, strf("<\"%s\">", searchPath.c_str()).c_str()));

    // Question mode.
    const int yme = ovc(Opt::Yme) - '0';
    int qMode = 0;
    if (yme > 0 && (questionRequest || (yme >= 2 && searchPath.ends_with("\\?")))) qMode = yme == 3 ? 2 : 1;

    // Dot mode.
    const int deo = ovc(Opt::Deo) - '0';
    int dotMode = 0;
    if (deo > 0) {
        if (dotRequest)
            dotMode = 1;
        else if (deo == 2 && (!hasWildcard(spec) || qMode) && (searchPath.ends_with("\\") || isExistingDir(searchPath)))
            dotMode = 1;
    }

    // Literal listings never descend.
    std::string sub = toUpper(subdirs);
    if ((dotMode || qMode == 1) && sub != "NO" && sub != "CUR") {
        sub = "CUR";
        if (soo != '4') overrides = true;
    }

    // Display.
    if (soo != '0') {
        outLine("%s %s%s", label.c_str(), codePart.c_str(), strf("\"%s\"", searchPath.c_str()).c_str());
        bool details = soo == '3' || (soo == '2' && global.multiRequest) ||
                       (soo == '5' && (overrides || global.multiRequest)) || ((soo == '1' || soo == '4') && overrides);
        if (details) {
            const int w = int(label.size());
            outLine("%*s  %s", w, " ", dirPart.c_str());
            outLine("%*s   %s", w, " ", wcPart.c_str());
            outLine("%*s    /s%s", w, " ", sub.c_str());
            outLine("%*s    /a%s", w, " ", attrs.c_str());
            outLine("%*s  /Srs:%s", w, " ", sizeRange.c_str());
            outLine("%*s  /Srz:%s", w, " ", eaRange.c_str());
            const auto& dr = req.dateRangeList;
            for (size_t i = 0; i < dr.size() || i == 0; ++i) {
                std::string range = i < dr.size() ? stripMark(dr[i], kInheritListMark) : std::string();
                const char* more = i + 1 < dr.size() ? "; ^" : "";
                if (i == 0)
                    outLine("%*s  /Srd:%s%s", w, " ", range.c_str(), more);
                else
                    outLine("%*s       %s%s", w, " ", range.c_str(), more);
            }
            if (dotMode) outLine("%*s *NOTE* looking literally for \".\"", w, " ");
            if (qMode) outLine("%*s *NOTE* looking literally for \"?\"", w, " ");
            if (!lastOfRun) outLine("%s", "");
        }
    }

    // Walk mode.
    std::string typeLetters;
    int branchSkip = 0;
    if (sub == "CUR") {
        typeLetters = "bl";
    } else if (sub == "NO") {
        typeLetters = "fl";
    } else {
        global.anySubdirs = true;
        typeLetters = "bsl";
        if (sub.ends_with("XSH") || sub.ends_with("XHS"))
            branchSkip = 6;
        else if (sub.ends_with("XH"))
            branchSkip = 2;
        else if (sub.ends_with("XS"))
            branchSkip = 4;
        if (sub.starts_with("ALL") || sub.starts_with("X"))
            depthLimit = 99999;
        else
            depthLimit = startLevel + int(parseLeadingInt(sub)) - 1;
    }

    // The walk.
    if (reqNo <= 24) os::flushAll();
    long emptyDirDots = 0, walkCount = 0;
    int rc = sCUFT(emptyDirDots, qMode, dotMode, startLevel, depthLimit, false, searchPath, walkCount, typeLetters,
                   attrMaskText(attrs, 1), "", rs, branchSkip);
    if (rc != 0) fatalMsg(123, " sCUFT failed with fatal error:%d", rc);

    // Totals.
    global.knownNonUniq += rs.nonUniqueCount;
    global.runEntryTotal += walkCount;
    global.emptyDirDots += emptyDirDots;
    global.schWarnTotal += rs.schWarnFiles;
    global.schMemWarnTotal += rs.schMemWarnFiles;
    if (upperOpt(Opt::Lasfw) == 'T' && rs.schWarnFiles != 0)
        warnMsg(1, "TOLVAN166: /Lasfw:T filesSkipped:(%5d)\n", rs.schWarnFiles);

    // The first short-hand code.
    if (global.nReq < 3 && global.firstShCode.empty() && reqNo == 1)
        global.firstShCode = strf("%3s%c", code.c_str(), letter);

    // Nothing found.
    const long foundCount = walkCount - emptyDirDots;
    if (foundCount == 0) {
        global.noFilesSeen = true;
        const char lanf = upperOpt(Opt::Lanf);
        std::string wcShown = wc.empty() ? std::string() : strf(" %s", wcPart.c_str());
        if (lanf == 'L' || lanf == 'Y')
            warnMsg(1, "TOLVAN155: (/Lanf:%c)   NO (qualified) files found with: %s%s\n", lanf, dirPart.c_str(),
                    wcShown.c_str());
        else if (lanf == 'A')
            fatalMsg(127, "(/Lanf:A)   NO (qualified) files found with: %s%s", dirPart.c_str(), wcShown.c_str());
    }

    // The per-walk found line.
    if (!(global.nReq == 1 && req.wildcardCount == 1) && ovc(Opt::Foo) == '1') {
        std::string line = strf("   Found:%8ld new Entries;", foundCount);
        if (rs.nonUniqueCount != 0) line += strf("%8d KnownNonUniq", rs.nonUniqueCount);
        outLine("%s", line.c_str());
    }
}

}  // namespace

int gatherAll(void (*atFirstRequest)()) {
    global.anySubdirs = false;
    global.multiRequest = false;
    global.noFilesSeen = global.invalidSpecSeen = global.nonUniqueSeen = false;
    global.shorthandList.clear();
    global.firstShCode.clear();
    global.runEntryTotal = 0;
    global.knownNonUniq = 0;
    global.emptyDirDots = 0;
    global.schWarnTotal = global.schMemWarnTotal = 0;
    searchState = SearchState{};

    RequestState& rs = global.cuft;
    rs = RequestState{};
    rs.exclusions = &optLists.xr1;
    rs.noReadMode = ovc(Opt::Nr) >= '0' && ovc(Opt::Nr) <= '9' ? ovc(Opt::Nr) - '0' : 0;
    rs.searchText = ov(Opt::Sch);

    if (atFirstRequest) atFirstRequest();
    ambiguityWarning();

    // Directories are read ahead by worker threads; tolvanReadAhead=N sets
    // how many (0: none). The walk sees the same either way.
    if (auto n = os::getEnv("tolvanReadAhead"); n && !n->empty() && (*n)[0] >= '0' && (*n)[0] <= '9')
        os::setReadAheadThreads(int(std::min<long long>(parseLeadingInt(*n), os::kMaxReadAheadThreads)));
    // With search items the workers read the small files too; the search
    // leaves file times as it would reading them itself.
    os::setReadAheadContent(!optLists.schItems.empty(), ov(Opt::Mf2).find('5') == std::string::npos);

    int reqNo = 0;
    for (const DirRequest& req : dirRequests) {
        ++reqNo;
        const std::string code = toBase62(reqNo);
        if (req.wildcardCount > kMaxWildcards) fatalMsg(110, "too many wildcards -- limit is %d", kMaxWildcards);
        for (int w = 1; w <= req.wildcardCount && w <= int(req.wildcardList.size()); ++w)
            gatherWildcard(req, reqNo, code, w);
    }

    os::stopReadAhead();
    releaseNameIndex();

    // Deferred aborts, then the total line.
    const bool nfY = upperOpt(Opt::Lanf) == 'Y' && global.noFilesSeen;
    const bool isY = upperOpt(Opt::Laifs) == 'Y' && global.invalidSpecSeen;
    const bool nuY = upperOpt(Opt::Lanu) == 'Y' && global.nonUniqueSeen;
    if (nfY) {
        std::string prefix = std::string(nuY ? " or TOLVAN142:" : "") + (isY ? " or TOLVAN128:" : "");
        fatalMsg(127, "%s%s", prefix.c_str(), kDeferredTail);
    }
    if (isY) fatalMsg(128, "%s%s", nuY ? " or TOLVAN142:" : "", kDeferredTail);
    if (nuY) fatalMsg(142, "%s%s", "", kDeferredTail);
    if (ovc(Opt::Foo) != '0')
        outPrintf("TotFound:%8ld uniqEntries @ %s %s; TotKnownNonUniq:%ld\n",
                  global.runEntryTotal - global.emptyDirDots, run.runDateText.c_str(), run.runTimeText.c_str(),
                  global.knownNonUniq);
    return 0;
}

}  // namespace tolvan
