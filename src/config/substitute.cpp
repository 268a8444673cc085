/*
 * Replaces symbolic names in a text by their values, again and again until no name is found. Drive
 * lists and the search path are costly values worked out when a text first mentions them, then
 * stored in the shared symbol state, whose sorted table and definition-order copy must agree. The
 * search path is built by escaping the text, splitting it into marked items and keeping the
 * directories that a resolver accepts. That resolver has to be set beforehand, or no directory is
 * kept.
 */
#include "config/substitute.h"

#include <vector>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/escapes.h"
#include "config/symbols.h"
#include "drives/drives.h"
#include "os/os.h"

namespace tolvan {

namespace {

// Ties a generated name to the field of the symbol state that holds its list and to the kind
// passed to buildDriveLists, after which the field is read.
struct LazyDriveList {
    const char* name;
    std::string SymbolState::*list;
    int kind;
};

const LazyDriveList kDriveLists[] = {
    {"/$$DrvRoots$/", &SymbolState::drvRoots, 1},       {"/$$Drvs$/", &SymbolState::drvs, 1},
    {"/$$LclDrvRoots$/", &SymbolState::lclDrvRoots, 1}, {"/$$LclDrvs$/", &SymbolState::lclDrvs, 1},
    {"/$$RmtDrvRoots$/", &SymbolState::rmtDrvRoots, 1}, {"/$$RmtDrvs$/", &SymbolState::rmtDrvs, 1},
    {"/$$allDrvRoots$/", &SymbolState::allDrvRoots, 2}, {"/$$allDrvs$/", &SymbolState::allDrvs, 2},
};
constexpr const char* kSearchPathName = "/$$.#path$/";

// The result points into the record and becomes invalid when the record is assigned; callers that
// change the record copy the name first.
std::string_view nameOf(const std::string& record) {
    size_t colon = record.find(':');
    return std::string_view(record).substr(0, colon == std::string::npos ? record.size() : colon);
}

std::string_view valueOf(const std::string& record) {
    // Splits at the first colon, so "/$Src$/:c:\work" has the value "c:\work".
    size_t colon = record.find(':');
    return colon == std::string::npos ? std::string_view() : std::string_view(record).substr(colon + 1);
}

// Computes a lazy record's value and stores it in the record, in the
// definition-order copy and in the run-wide text it stands for. Returns
// false when the record is not one of the lazy ones.
bool computeLazy(std::string& record, std::string_view label, bool commandLine) {
    const std::string name(nameOf(record));
    std::string value;
    if (iequals(name, kSearchPathName)) {
        // Outside the command line a lazy name ends the run instead of being computed.
        if (!commandLine)
            fatalMsg(125, "illegal use of /$$.#path$/ during sym processing of '%s'", std::string(label).c_str());
        value = searchPathValue();
        symbols().searchPathValue = value;
    } else {
        const LazyDriveList* lazy = nullptr;
        for (const LazyDriveList& d : kDriveLists)
            if (iequals(name, d.name)) lazy = &d;
        if (!lazy) return false;
        if (!commandLine)
            fatalMsg(125,
                     "illegal use of /$$DrvRoots$/ or /$$Drvs$/ or /$$allDrvRoots$/ or /$$allDrvs$/ or "
                     "/$$LclDrvRoots$/ or /$$LclDrvs$/ or /$$RmtDrvRoots$/ or /$$RmtDrvs$/ during sym processing "
                     "of '%s'",
                     std::string(label).c_str());
        int drive = 0;
        unsigned map = 0;
        int rc = buildDriveLists(lazy->kind, &drive, &map);
        if (rc != 0) fatalMsg(126, "please report DosQueryCurrentDisk error : return code = %u\n", unsigned(rc));
        value = symbols().*(lazy->list);
    }
    // Overwriting the placeholder in the sorted table keeps the value from being computed again at
    // the next mention; the second call brings the definition-order copy into line.
    record = name + ":" + value;
    updateSymbolValue(name, value);
    return true;
}

[[noreturn]] void tooComplex(std::string_view context, const std::string& record) {
    const std::string ctx(context);
    outPrintf("error processing %s\n", ctx.c_str());
    fatalMsg(103,
             "circular definition or too complex SYMBOLIC substitution %s\nsuspect:'%s'\nTo better diagnosis set "
             "env var 'tolvanSymProcessing=show' and rerun",
             ctx.c_str(), record.c_str());
}

}  // namespace

bool symTraceWanted() {
    auto v = os::getEnv("tolvanSymProcessing");
    return v && iequals(*v, "SHOW");
}

// Each pass replaces the leftmost name found, ignoring case. With "/$A$/:x/$B$/" and "/$B$/:y",
// the text "p/$A$/" becomes "px/$B$/" and then "pxy".
void substituteSymbolics(std::string_view label, std::string_view context, std::string& text, bool trace,
                         bool commandLine) {
    const std::string lab(label);
    size_t start = 0;
    int passes = 0;
    for (;;) {
        size_t bestPos = std::string::npos;
        size_t best = 0;
        for (size_t i = 0; i < symbols().sorted.size(); ++i) {
            std::string& record = symbols().sorted[i];
            std::string_view name = nameOf(record);
            if (name.empty()) continue;
            size_t pos = ifind(text, name, start);
            if (pos == std::string::npos) continue;
            // Happens for a name found anywhere in the rest of the text, not just the leftmost. It
            // rewrites the record, so the view in name must not be used afterwards.
            if (valueOf(record) == kNotReferenced) computeLazy(record, label, commandLine);
            // The strict comparison lets the earlier record in the table win when two match at the
            // same place.
            if (pos < bestPos) {
                bestPos = pos;
                best = i;
            }
        }
        if (bestPos == std::string::npos) {
            if (trace) outLine("%s ( final ):(%s)", lab.c_str(), text.c_str());
            return;
        }
        const std::string& record = symbols().sorted[best];
        std::string_view name = nameOf(record);
        if (trace) {
            if (passes == 0) outLine("%s (start  ):(%s)", lab.c_str(), text.c_str());
            outLine("%s (Pass=%2d):(%s|%s)", lab.c_str(), passes + 1, text.substr(0, bestPos).c_str(),
                    text.substr(bestPos).c_str());
        }
        std::string replaced = text.substr(0, bestPos);
        replaced += valueOf(record);
        replaced.append(text, bestPos + name.size());
        // Stops definitions that grow with each pass, before the text takes the oversized value.
        if (replaced.size() > kMaxSubstituted) tooComplex(context, record);
        const bool unchanged = replaced == text;
        text = std::move(replaced);
        // The search resumes at the start of the inserted value, so names inside it are resolved,
        // while the text to its left is finished.
        start = bestPos;
        ++passes;
        // A symbol whose value is its own name leaves the text unchanged and is caught at once;
        // longer circles run into the pass limit.
        if (unchanged || passes > kMaxSubstitutions) tooComplex(context, record);
    }
}

void updateSymbolValue(std::string_view name, std::string_view value) {
    // Keeps the name as spelled in the definition; a name missing from this list means the two
    // tables disagree and is fatal.
    for (std::string& record : symbols().defOrder) {
        if (iequals(nameOf(record), name)) {
            record = std::string(nameOf(record)) + ":" + std::string(value);
            return;
        }
    }
    fatalMsg(999, "fatal err in ucs please report\n");
}

namespace {
StartPathResolver startPathResolver = nullptr;
}  // namespace

void setStartPathResolver(StartPathResolver resolver) { startPathResolver = resolver; }

std::string getRelPathDir(std::string_view list) {
    std::vector<std::string> kept;
    std::string out;
    for (std::string_view element : splitAt(list, '\x01')) {
        std::string item;
        for (char c : element)
            if (c != '"') item += c;
        if (item.empty()) continue;
        // Without a resolver the result is empty and the element is dropped.
        std::string resolved = startPathResolver ? startPathResolver(item) : std::string();
        if (run().debugTrace) io().stdOut->printf("getRelPathDir:%s %s\n", item.c_str(), resolved.c_str());
        // A leading blank marks an accepted directory, with its path behind it.
        if (resolved.empty() || resolved[0] != ' ') continue;
        std::string path = resolved.substr(1);
        bool repeated = false;
        // Repeats are judged by the resolved path, while the output keeps the element as written,
        // without quotes.
        for (const std::string& k : kept)
            if (iequals(k, path)) repeated = true;
        if (repeated) continue;
        // Directories beyond the limits of count or length are left out.
        if (int(kept.size()) >= kMaxSearchPathDirs) break;
        // Escaped again because the result is itself a list in which '#' and '@' have a meaning.
        std::string piece = escapetize(item);
        if (run().debugTrace) io().stdOut->printf("foe: %s escapetize: %s\n", item.c_str(), piece.c_str());
        // An element that is too long is passed over, and a shorter one after it may still fit;
        // the count limit above ends the loop instead.
        if (out.size() + (out.empty() ? 0 : 1) + piece.size() > kMaxSearchPath) continue;
        kept.push_back(path);
        if (!out.empty()) out += ';';
        out += piece;
    }
    return out;
}

std::string searchPathValue() {
    // The current directory is put first, ahead of the system's search path.
    std::string text = ".;";
    text += os::searchPathText();
    // Escaping first lets '#' and '@' in directory names survive the escape pass, which turns the
    // separating semicolons into the 0x01 marks split on above: ".;C:\a#b" yields the items "."
    // and "C:\a#b".
    return getRelPathDir(escapePass(escapetize(text), "/Dir:", "#;@", 111, "$"));
}

}  // namespace tolvan
