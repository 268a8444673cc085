/*
 * Compares a request list of the new snapshot with one of the previous snapshot and writes the
 * differences that pass the filters. compareLists turns the request into settings; a ListComparer
 * then opens both files and merges their data lines by sort key, so both lists must already be in
 * that order. A line on one side alone is added or deleted, while a pair goes through changeText,
 * whose seven characters feed the visibility mask, the delta filter, the output line and the
 * export. Counts gather in the caller's SnapTotals. open must run before merge, because it
 * positions the files and sets the branch lengths.
 */
#include "snapshot/compare.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "export/exports.h"
#include "options/field_settings.h"

namespace tolvan {

namespace {

// Both ends count, so 0 to 9 is ten characters. A line that ends before `from` gives an empty
// view, so two lines that both stop short compare equal in that field, and substr never throws.
std::string_view cols(std::string_view line, size_t from, size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, to - from + 1);
}

// Past the end of the line reads as a blank, so callers need no length test of their own.
char at(std::string_view line, size_t i) { return i < line.size() ? line[i] : ' '; }

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// Works on copies, because positions are overwritten before the comparison. With "*all" columns 20
// to 44 are compared and no letter is dropped; otherwise 30 to 44 are compared, less the ignored
// letters.
bool attributesDiffer(std::string_view newLine, std::string_view prevLine, const std::string& ignored) {
    std::string a(newLine), b(prevLine);
    // The traverse character and the EA-size class are no attributes.
    for (std::string* s : {&a, &b})
        for (size_t c : {29u, 44u})
            if (c < s->size()) (*s)[c] = '-';
    // Column 29 lies outside the 30 to 44 range used below, so blanking it matters for this
    // comparison alone.
    if (ignored == "*all") return cols(a, 20, 44) != cols(b, 20, 44);
    std::string ra(cols(a, 30, 44)), rb(cols(b, 30, 44));
    if (ra == rb || ignored.empty()) return ra != rb;
    // An ignored letter is blanked on both sides, so having it on one side alone is no longer a
    // difference: with "a" ignored, "a--" and "---" end up equal.
    for (char c : ignored) {
        size_t i = ra.find(c);
        if (i != std::string::npos) ra[i] = '-';
        i = rb.find(c);
        if (i != std::string::npos) rb[i] = '-';
    }
    return ra != rb;
}

void openSnapshot(SnapFile& f, Opt o) {
    f.reset(ov(o));
    if (f.in.open(f.path) != 0)
        fatalMsg(110, o == Opt::Ssnf ? "(/Ssnf:) fatal error opening '%s'\n" : "(/Sspf:) fatal error opening '%s'\n",
                 f.path.c_str());
}

// Next data line of a side with its sort key from the branch on; false at
// the end of the file or of the data.
bool nextData(SnapFile& f, std::string_view key, size_t branch, SnapLine& line) {
    // On false the line must not be used as data: it may hold the end marker, and its key has not
    // been rebuilt.
    if (!snapReadLine(true, key, f, line) || snapEndOfData(line.text)) return false;
    snapKeyInto(line.text, f.tagColumn, branch, line.key);
    return true;
}

// The relative text from the branch length on, as spelled, with `\` as
// the byte 1: the order of names whose sort keys tie (they differ only in
// case), as both files list them.
std::string spelledKey(std::string_view line, int tagColumn, size_t branch) {
    size_t from = size_t(tagColumn) + 7 + branch;
    std::string k = from < line.size() ? std::string(line.substr(from)) : std::string();
    // Byte 1 sorts below the printable characters, so what lies under a directory comes before
    // siblings with a longer name: `sub\x` goes before `sub-1`, although `\` itself is above '-'.
    for (char& c : k)
        if (c == '\\') c = '\x01';
    return k;
}

// `line` and the lines after it whose sort key is `key`; leaves the first
// other line in `line` and says whether there is one.
bool readTies(SnapFile& f, std::string_view requestKey, size_t branch, SnapLine& line, std::vector<SnapLine>& group) {
    group.resize(1);
    // Swapping hands the text over without a copy and leaves `line` an old buffer to read into.
    // The caller must pass a valid data line with its key built, so the group has at least one
    // line on return.
    std::swap(group[0], line);
    for (;;) {
        if (!nextData(f, requestKey, branch, line)) return false;
        if (line.key != group[0].key) return true;
        group.emplace_back();
        std::swap(group.back(), line);
    }
}

}  // namespace

// A letter's mark comes from the character before it, and is '+' when that is none of '$', '*' and
// '-'. So "S-C$A" gives 1 for S, -1 for C, 2 for A and 0 for the rest. A letter written twice
// keeps its last mark. Letters must be upper case to be found.
VisibilityMask visibilityMask(std::string_view lxuff) {
    std::string marks(7, '*');
    for (size_t i = 0; i < lxuff.size(); ++i) {
        const char* pos = std::strchr(kChangeOrder, lxuff[i]);
        // strchr also finds the terminating NUL, so a NUL in the input has to be passed over or it
        // would write one past the seven marks.
        if (!pos || lxuff[i] == '\0') continue;
        char before = i > 0 ? lxuff[i - 1] : '\0';
        marks[size_t(pos - kChangeOrder)] = before == '$' || before == '*' || before == '-' ? before : '+';
    }
    VisibilityMask mask{};
    for (size_t i = 0; i < 7; ++i) mask[i] = marks[i] == '+' ? 1 : marks[i] == '-' ? -1 : marks[i] == '$' ? 2 : 0;
    return mask;
}

// Anything but a blank counts as marked, so the lower-case letters of a change text satisfy a mask
// too. The 2-positions are judged together after the loop: with S and D both at 2, a change in
// either one is enough.
bool maskAccepts(const VisibilityMask& mask, std::string_view changeText) {
    bool anyDollar = false, dollarMarked = false;
    for (size_t i = 0; i < 7; ++i) {
        bool marked = at(changeText, i) != ' ';
        if (mask[i] == -1 && marked) return false;
        if (mask[i] == 1 && !marked) return false;
        if (mask[i] == 2) {
            anyDollar = true;
            dollarMarked = dollarMarked || marked;
        }
    }
    return !anyDollar || dollarMarked;
}

// A letter without a '-' before it has no effect, and a '-' at the very end is passed over. "-K-D"
// leaves "AZBSC", while "S" leaves the full set.
std::string compareSet(std::string_view lxcf) {
    std::string set = "DAZBSCK";
    for (size_t i = 0; i + 1 < lxcf.size(); ++i)
        if (lxcf[i] == '-') std::erase(set, lxcf[i + 1]);
    return set;
}

// Positions follow kChangeOrder, so a changed size and date give "S    D ". An upper-case letter
// means the two fields differ. A lower-case one means they are equal but end in a '-' code that
// the options do not list.
std::string changeText(const ChangeSides& sides, const FieldCompareOptions& o, bool& negativeSize) {
    const std::string_view n = sides.newLine.text, p = sides.prevLine.text;
    negativeSize = false;
    std::string ch(7, ' ');
    // A directory paired with a file is neither of these, so the flags that exempt one kind leave
    // such a pair fully compared.
    const bool bothDirs = at(n, 31) == 'd' && at(p, 31) == 'd';
    const bool bothFiles = at(n, 31) == '-' && at(p, 31) == '-';
    auto inSet = [&](char c) { return has(o.set, c); };
    auto flag = [&](char c) { return has(o.miscFlags, c); };
    const bool skipEa = (flag('5') && bothDirs) || (flag('6') && bothFiles);
    // Column 10, between the date and the time, takes no part. Flag 2 exempts pairs of directories
    // from the date test, flag 3 pairs of files.
    if (inSet('D') && !(flag('2') && bothDirs) && !(flag('3') && bothFiles) &&
        (cols(n, 0, 9) != cols(p, 0, 9) || cols(n, 11, 18) != cols(p, 11, 18)))
        ch[5] = 'D';
    if (inSet('S')) {
        if (!sides.newLine.sameSizeField(sides.prevLine))
            ch[0] = 'S';
        else if (sides.newLine.negativeSize())
            negativeSize = true;
    }
    if (inSet('Z') && !skipEa) {
        // With "-5" at the end of the field on both sides the mark is 'z', unless xxzo contains
        // '5'. The B and C tests follow the same pattern at their own columns.
        if (cols(n, 46, 55) != cols(p, 46, 55))
            ch[3] = 'Z';
        else if (at(n, 54) == '-' && !has(o.xxzo, at(n, 55)))
            ch[3] = 'z';
    }
    if (inSet('A') && attributesDiffer(n, p, o.ignoredAttrs)) ch[2] = 'A';
    if (inSet('B') && !skipEa) {
        if (cols(n, 57, 64) != cols(p, 57, 64))
            ch[4] = 'B';
        else if (at(n, 63) == '-' && !has(o.xxbo, at(n, 64)))
            ch[4] = 'b';
    }
    if (inSet('C')) {
        if (cols(n, 81, 88) != cols(p, 81, 88))
            ch[1] = 'C';
        else if (at(n, 87) == '-' && !has(o.xxco, at(n, 88)))
            ch[1] = 'c';
    }
    // The sort keys have already matched, so what differs here is the spelling of the last path
    // component, such as Readme against README.
    if (inSet('K') &&
        snapFileName(n, sides.newTag, sides.newBranch) != snapFileName(p, sides.prevTag, sides.prevBranch))
        ch[6] = 'K';
    return ch;
}

namespace {

// The fields a change text names, with their old and new column texts.
std::vector<ExportChangeField> changedFields(const std::string& change, const SnapLine& newLine,
                                             const SnapLine& prevLine, const SnapFile& nf, const SnapFile& pf,
                                             size_t nb, size_t pb) {
    const std::string_view nl = newLine.text, pl = prevLine.text;
    std::vector<ExportChangeField> out;
    auto field = [&](const char* name, std::string_view n, std::string_view p) {
        auto trim = [](std::string_view v) {
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            return std::string(v);
        };
        // The previous text goes in before the new one, the reverse of the parameter order.
        out.push_back({name, trim(p), trim(n)});
    };
    for (char c : change) {
        // Blanks and the lower-case z, b and c match no case, so a change text holding nothing
        // else gives an empty list.
        switch (c) {
        case 'S': field("size", newLine.sizeField(), prevLine.sizeField()); break;
        case 'C': field("crc", cols(nl, 81, 88), cols(pl, 81, 88)); break;
        case 'A': field("attributes", cols(nl, 20, 44), cols(pl, 20, 44)); break;
        case 'Z': field("ea_size", cols(nl, 46, 55), cols(pl, 46, 55)); break;
        case 'B': field("ea_crc", cols(nl, 57, 64), cols(pl, 57, 64)); break;
        case 'D': field("last_write", cols(nl, 0, 18), cols(pl, 0, 18)); break;
        case 'K': field("name", snapFileName(nl, nf.tagColumn, nb), snapFileName(pl, pf.tagColumn, pb)); break;
        default: break;
        }
    }
    return out;
}

}  // namespace

namespace {

// What a comparison reads of the request and its field settings.
struct CompareSettings {
    VisibilityMask mask;
    DeltaFilter filter;
    FieldCompareOptions fields;
    DeltaLineSettings line;
    std::string lxut;
    // When set, a shown change with an upper-case letter gets a second line for the previous side.
    bool prevRecords = false;
    char lrsl = '0', lrll = '0';
};

CompareSettings compareSettingsOf(const ListRequest& req, std::string_view layout, const std::string& fields) {
    CompareSettings cs;
    cs.mask = visibilityMask(toUpper(req.visibleFilter));
    cs.filter = makeDeltaFilter(req.deltaSize, req.deltaPct, req.deltaDir);
    FieldCompareOptions& fo = cs.fields;
    fo.set = compareSet(toUpper(req.compareFields));
    fo.miscFlags = req.miscFlags;
    // Lower case, unlike the settings around it, because attributesDiffer tests for "*all" and
    // would miss "*ALL". The masks and sets are matched against capitals.
    fo.ignoredAttrs = toLower(req.ignoredAttrs);
    fo.xxbo = toUpper(req.xxbo);
    fo.xxco = toUpper(req.xxco);
    fo.xxzo = toUpper(req.xxzo);
    DeltaLineSettings& ls = cs.line;
    ls.layout = std::string(layout);
    ls.lfx = optValue("Lfx", fields);
    ls.lff = optValue("Lff", fields);
    ls.lfp = optValue("Lfp", fields);
    ls.lfm = optValue("Lfm", fields);
    ls.lfa = optValue("Lfa", fields);
    cs.lxut = toUpper(req.uniqType);
    cs.prevRecords = !req.prevChange.empty() && req.prevChange[0] == '1';
    cs.lrsl = optValue("Lrsl", fields);
    cs.lrll = optValue("Lrll", fields);
    return cs;
}

// TOLVAN172 for a side whose key selects nothing.
void warnNothingSelected(bool more, std::string_view key, bool newSide, const SnapFile& f) {
    if (more) return;
    if (key.empty())
        warnMsg(1, "TOLVAN172: 'nothing to compare in file:%s\n", f.path.c_str());
    else if (newSide)
        warnMsg(1, "TOLVAN172: '/Crlp:%s' NOT found in file:%s\n", std::string(key).c_str(), f.path.c_str());
    else
        warnMsg(1, "TOLVAN172: '/Crls:%s' NOT found in file:%s\n", std::string(key).c_str(), f.path.c_str());
}

// Keeps the whole path with its branch, where snapFileName cuts down to the last component.
std::string_view relText(std::string_view line, int tag) {
    size_t from = size_t(tag) + 7;
    return from < line.size() ? line.substr(from) : std::string_view();
}

// One comparison under way: both files, their keys, and where it reports.
class ListComparer {
  public:
    // The object keeps references, so the input, the settings, the totals and the stream must all
    // outlive it.
    ListComparer(const CompareInput& in, const CompareSettings& cs, SnapTotals& totals, os::OutStream& out)
        : in_(in), cs_(cs), totals_(totals), out_(out) {}

    // Both files up to their first data lines, the warnings for keys that
    // select nothing, and the headings before the first request's lines.
    void open() {
        openSnapshot(nf_, Opt::Ssnf);
        openSnapshot(pf_, Opt::Sspf);
        snapFindKeyline(nf_, kBegMarker);
        snapFindKeyline(pf_, kBegMarker);
        const bool listCodes = cs_.lrsl == '1' && in_.first;
        // A key whose list ends at once counts as having nothing, just like one that could not be
        // read, so merge may rely on firstLine whenever the flag is true.
        newMore_ = snapReadCodes(in_.newKey, nf_, "/Ssnf:", listCodes, out_) && !snapEndOfData(nf_.firstLine.text);
        prevMore_ = snapReadCodes(in_.prevKey, pf_, "/Sspf:", listCodes, out_) && !snapEndOfData(pf_.firstLine.text);
        if (!has(in_.request.miscFlags, '4')) {
            warnNothingSelected(newMore_, in_.newKey, true, nf_);
            warnNothingSelected(prevMore_, in_.prevKey, false, pf_);
        }
        // The branch lengths must be known before the first sort keys are built. Each side drops
        // its own length, so lists under branches of different length can still meet on equal
        // keys.
        nb_ = snapBranchLength(in_.newKey);
        pb_ = snapBranchLength(in_.prevKey);
        snapKeyInto(nf_.firstLine.text, nf_.tagColumn, nb_, nf_.firstLine.key);
        snapKeyInto(pf_.firstLine.text, pf_.tagColumn, pb_, pf_.firstLine.key);
        if (in_.first) {
            if (cs_.lrsl != '0') fileLine(out_, "%s", "");
            if (cs_.lrll == '1' || cs_.lrll == '3') fileLine(out_, "%s", snapHeadings(in_.fields, in_.layout).c_str());
        }
    }

    // The merge, by sort key. Lines whose keys tie are names that differ
    // only in case: one on each side is one entry (its name may have
    // changed case); more go by their spelling, so that of two names that
    // differ only in case the one that went is the one reported.
    void merge() {
        SnapLine nl = nf_.firstLine, pl = pf_.firstLine;  // the current lines while newMore / prevMore
        std::vector<SnapLine> ng, pg;
        while (newMore_) {
            if (!prevMore_) {
                // The capital E marks an entry met after the other list ran out, where "(+file)"
                // is one met while both still had lines. uniqueTypeFilter looks at the '+', '-'
                // and '(' of the text, so both spellings filter alike.
                added(nl, "(+filE)");
                newMore_ = nextData(nf_, in_.newKey, nb_, nl);
                continue;
            }
            // Because both lists are in key order, the smaller key cannot turn up later on the
            // other side: new b against previous c means b was added, and c stays waiting for the
            // next round.
            int order = nl.key.compare(pl.key);
            if (order < 0) {
                added(nl, "(+file)");
                newMore_ = nextData(nf_, in_.newKey, nb_, nl);
                continue;
            }
            if (order > 0) {
                deleted(pl, "(-file)");
                prevMore_ = nextData(pf_, in_.prevKey, pb_, pl);
                continue;
            }
            // readTies leaves the following lines in nl and pl, so this branch needs no nextData
            // of its own.
            newMore_ = readTies(nf_, in_.newKey, nb_, nl, ng);
            prevMore_ = readTies(pf_, in_.prevKey, pb_, pl, pg);
            if (ng.size() == 1 && pg.size() == 1)
                changed(ng[0], pg[0]);
            else
                mergeTies(ng, pg);
        }
        // What is left of the previous list.
        if (prevMore_) {
            // pl has been read but not yet reported, so it goes out before the loop reads over it.
            deleted(pl, "(-filE)");
            while (nextData(pf_, in_.prevKey, pb_, pl)) deleted(pl, "(-filE)");
        }
    }

  private:
    // Both groups must be in spelled order, as this is a merge again. With Readme in the new list
    // and README and Readme in the previous one, README sorts first and is reported deleted, and
    // the two Readme lines are then compared as a pair.
    void mergeTies(const std::vector<SnapLine>& ng, const std::vector<SnapLine>& pg) {
        size_t i = 0, j = 0;
        while (i < ng.size() || j < pg.size()) {
            // A side that has run out hands the turn to the other one, so neither index is read
            // past its group.
            int c =
                i == ng.size() ? 1
                : j == pg.size()
                    ? -1
                    : spelledKey(ng[i].text, nf_.tagColumn, nb_).compare(spelledKey(pg[j].text, pf_.tagColumn, pb_));
            if (c < 0) {
                added(ng[i++], "(+file)");
            } else if (c > 0) {
                deleted(pg[j++], "(-file)");
            } else {
                changed(ng[i++], pg[j++]);
            }
        }
    }

    // The sink gets references to lines and texts whose buffers are used again afterwards, so it
    // must copy whatever it wants to keep.
    void seen(const CompareSeen& s) const {
        if (in_.sink) (*in_.sink)(s);
    }

    // The previous size is passed as 0, which makes the delta the full size. filterDelta also does
    // the counting, through the pointer to the total. The export and the sink get the entry
    // whether or not it is shown, and d.delta is filled in either case.
    void added(const SnapLine& line, const char* type) {
        Delta d;
        const bool shown =
            filterDelta(cs_.filter, cs_.lxut,
                        {DeltaKind::Added, type, line.size, 0, relText(line.text, nf_.tagColumn), &totals_.added}, d);
        if (shown) formatDeltaLine(out_, totals_, cs_.line, {'n', type, line, nf_, nb_, d});
        if (changeExportWanted()) exportChange("added", snapFileName(line.text, nf_.tagColumn, nb_), {});
        seen(CompareSeen{DeltaKind::Added, shown, line, {}, &nf_, nb_, d.delta});
    }

    // The mirror of added: the line, tag column and branch come from the previous file, and the
    // delta is minus the old size.
    void deleted(const SnapLine& line, const char* type) {
        Delta d;
        const bool shown = filterDelta(
            cs_.filter, cs_.lxut,
            {DeltaKind::Deleted, type, 0, line.size, relText(line.text, pf_.tagColumn), &totals_.deleted}, d);
        if (shown) formatDeltaLine(out_, totals_, cs_.line, {'p', type, line, pf_, pb_, d});
        if (changeExportWanted()) exportChange("deleted", snapFileName(line.text, pf_.tagColumn, pb_), {});
        seen(CompareSeen{DeltaKind::Deleted, shown, line, {}, &pf_, pb_, d.delta});
    }

    void changed(const SnapLine& nl, const SnapLine& pl) {
        bool negative = false;
        std::string change = changeText({nl, pl, nf_.tagColumn, pf_.tagColumn, nb_, pb_}, cs_.fields, negative);
        // An equal negative size is a status and no byte count, so the run ends here before any
        // delta is worked out from it.
        if (negative) {
            io().stdOut->printf("got negative size %s\n", nl.text.c_str());
            endRun(2);
        }
        // The blank text needs its own test, because a mask without a 1 or 2 accepts it. Such
        // entries still reach the sink, as not reported and with delta 0.
        if (change == "       " || !maskAccepts(cs_.mask, change)) {
            seen(CompareSeen{DeltaKind::Changed, false, nl, change, &nf_, nb_, 0});
            return;
        }
        Delta d;
        bool shown = filterDelta(
            cs_.filter, cs_.lxut,
            {DeltaKind::Changed, change, nl.size, pl.size, relText(nl.text, nf_.tagColumn), &totals_.changed}, d);
        seen(CompareSeen{DeltaKind::Changed, shown, nl, change, &nf_, nb_, shown ? d.delta : 0});
        if (shown) {
            formatDeltaLine(out_, totals_, cs_.line, {'n', change, nl, nf_, nb_, d});
            ++totals_.changedLines;
            if (changeExportWanted())
                exportChange("changed", snapFileName(nl.text, nf_.tagColumn, nb_),
                             changedFields(change, nl, pl, nf_, pf_, nb_, pb_));
        }
        // A text with just lower-case marks has no differing field, so no line for the previous
        // side follows it.
        bool upper = std::any_of(change.begin(), change.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (upper && shown && cs_.prevRecords) {
            Delta pd;
            // For PrevRecord filterDelta fills in the *** text and returns at once, so this line
            // is neither filtered nor counted as another entry.
            filterDelta(cs_.filter, cs_.lxut, {DeltaKind::PrevRecord, change}, pd);
            formatDeltaLine(out_, totals_, cs_.line, {'p', change, pl, pf_, pb_, pd});
            ++totals_.changedLines;
        }
        if (shown) countChangeOnly(change);
    }

    // The counts of entries whose only change is the attributes, the date
    // or the case of the name.
    void countChangeOnly(const std::string& change) {
        // The texts tested below consist of one capital, so with previous records on such an entry
        // has written two lines.
        const int lines = cs_.prevRecords ? 2 : 1;
        // The whole text has to match: an entry whose date changed along with its attributes falls
        // into none of these counts.
        if (change == "  A    ") {
            ++totals_.attrOnly;
            totals_.attrOnlyPrev += lines;
        } else if (change == "     D ") {
            ++totals_.dateOnly;
            totals_.dateOnlyPrev += lines;
        } else if (change == "      K") {
            ++totals_.caseOnly;
            totals_.caseOnlyPrev += lines;
        }
    }

    const CompareInput& in_;
    const CompareSettings& cs_;
    SnapTotals& totals_;
    os::OutStream& out_;
    SnapFile nf_, pf_;
    bool newMore_ = false, prevMore_ = false;
    size_t nb_ = 0, pb_ = 0;  // the branch lengths of the keys
};

}  // namespace

int compareLists(const CompareInput& in, SnapTotals& totals, os::OutStream& out) {
    const CompareSettings cs = compareSettingsOf(in.request, in.layout, in.fields);
    if (run().debugTrace)
        for (size_t i = 0; i < cs.mask.size(); ++i) io().stdOut->printf("lxuffMask2[%d]=%d\n", int(i), cs.mask[i]);
    ListComparer comparer(in, cs, totals, out);
    comparer.open();
    comparer.merge();
    // Both files close with their records.
    return 0;
}

}  // namespace tolvan
