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

std::string_view cols(std::string_view line, size_t from, size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, to - from + 1);
}

char at(std::string_view line, size_t i) { return i < line.size() ? line[i] : ' '; }

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

bool attributesDiffer(std::string_view newLine, std::string_view prevLine, const std::string& ignored) {
    std::string a(newLine), b(prevLine);
    // The traverse character and the EA-size class are no attributes.
    for (std::string* s : {&a, &b})
        for (size_t c : {29u, 44u})
            if (c < s->size()) (*s)[c] = '-';
    if (ignored == "*all") return cols(a, 20, 44) != cols(b, 20, 44);
    std::string ra(cols(a, 30, 44)), rb(cols(b, 30, 44));
    if (ra == rb || ignored.empty()) return ra != rb;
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

// Next data line of a side; false at the end of the file or of the data.
bool nextData(SnapFile& f, std::string_view key, std::string& line) {
    return snapReadLine(true, key, f, line) && !snapEndOfData(line);
}

// The relative text from the branch length on, as spelled, with `\` as
// the byte 1: the order of names whose sort keys tie (they differ only in
// case), as both files list them.
std::string spelledKey(std::string_view line, int tagColumn, size_t branch) {
    size_t from = size_t(tagColumn) + 7 + branch;
    std::string k = from < line.size() ? std::string(line.substr(from)) : std::string();
    for (char& c : k)
        if (c == '\\') c = '\x01';
    return k;
}

// `line` and the lines after it whose sort key is `key`; leaves the first
// other line in `line` and says whether there is one.
bool readTies(SnapFile& f, std::string_view requestKey, size_t branch, const std::string& key, std::string& line,
              std::vector<std::string>& group) {
    group.resize(1);
    group[0].swap(line);
    for (;;) {
        if (!nextData(f, requestKey, line)) return false;
        if (!snapKeyIs(line, f.tagColumn, branch, key)) return true;
        group.emplace_back();
        group.back().swap(line);
    }
}

}  // namespace

VisibilityMask visibilityMask(std::string_view lxuff) {
    std::string marks(7, '*');
    for (size_t i = 0; i < lxuff.size(); ++i) {
        const char* pos = std::strchr(kChangeOrder, lxuff[i]);
        if (!pos || lxuff[i] == '\0') continue;
        char before = i > 0 ? lxuff[i - 1] : '\0';
        marks[size_t(pos - kChangeOrder)] = before == '$' || before == '*' || before == '-' ? before : '+';
    }
    VisibilityMask mask{};
    for (size_t i = 0; i < 7; ++i) mask[i] = marks[i] == '+' ? 1 : marks[i] == '-' ? -1 : marks[i] == '$' ? 2 : 0;
    return mask;
}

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

std::string compareSet(std::string_view lxcf) {
    std::string set = "DAZBSCK";
    for (size_t i = 0; i + 1 < lxcf.size(); ++i)
        if (lxcf[i] == '-') std::erase(set, lxcf[i + 1]);
    return set;
}

std::string changeText(std::string_view n, std::string_view p, const FieldCompareOptions& o, int newTag, int prevTag,
                       size_t newBranch, size_t prevBranch, bool& negativeSize) {
    negativeSize = false;
    std::string ch(7, ' ');
    const bool bothDirs = at(n, 31) == 'd' && at(p, 31) == 'd';
    const bool bothFiles = at(n, 31) == '-' && at(p, 31) == '-';
    auto inSet = [&](char c) { return has(o.set, c); };
    auto flag = [&](char c) { return has(o.miscFlags, c); };
    const bool skipEa = (flag('5') && bothDirs) || (flag('6') && bothFiles);
    if (inSet('D') && !(flag('2') && bothDirs) && !(flag('3') && bothFiles) &&
        (cols(n, 0, 9) != cols(p, 0, 9) || cols(n, 11, 18) != cols(p, 11, 18)))
        ch[5] = 'D';
    if (inSet('S')) {
        if (cols(n, 66, 79) != cols(p, 66, 79))
            ch[0] = 'S';
        else if (at(n, 78) == '-')
            negativeSize = true;
    }
    if (inSet('Z') && !skipEa) {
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
    if (inSet('K') && snapFileName(n, newTag, newBranch) != snapFileName(p, prevTag, prevBranch)) ch[6] = 'K';
    return ch;
}

namespace {

// The fields a change text names, with their old and new column texts.
std::vector<ExportChangeField> changedFields(const std::string& change, std::string_view nl, std::string_view pl,
                                             const SnapFile& nf, const SnapFile& pf, size_t nb, size_t pb) {
    std::vector<ExportChangeField> out;
    auto field = [&](const char* name, std::string_view n, std::string_view p) {
        auto trim = [](std::string_view v) {
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            return std::string(v);
        };
        out.push_back({name, trim(p), trim(n)});
    };
    for (char c : change) {
        switch (c) {
        case 'S': field("size", cols(nl, 66, 79), cols(pl, 66, 79)); break;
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

int compareLists(SnapTotals& totals, bool first, std::string_view newKey, std::string_view prevKey, os::OutStream& out,
                 std::string_view layout, const ListRequest& req, const std::string& fields, const CompareSink* sink) {
    // Filters and settings.
    const VisibilityMask mask = visibilityMask(toUpper(req.visibleFilter));
    const DeltaFilter filter = makeDeltaFilter(req.deltaSize, req.deltaPct, req.deltaDir);
    FieldCompareOptions fo;
    fo.set = compareSet(toUpper(req.compareFields));
    fo.miscFlags = req.miscFlags;
    fo.ignoredAttrs = toLower(req.ignoredAttrs);
    fo.xxbo = toUpper(req.xxbo);
    fo.xxco = toUpper(req.xxco);
    fo.xxzo = toUpper(req.xxzo);
    DeltaLineSettings ls;
    ls.layout = std::string(layout);
    ls.lfx = optValue("Lfx", fields);
    ls.lff = optValue("Lff", fields);
    ls.lfp = optValue("Lfp", fields);
    ls.lfm = optValue("Lfm", fields);
    ls.lfa = optValue("Lfa", fields);
    const std::string lxut = toUpper(req.uniqType);
    const bool prevRecords = !req.prevChange.empty() && req.prevChange[0] == '1';
    const char lrsl = optValue("Lrsl", fields), lrll = optValue("Lrll", fields);
    if (run.debugTrace)
        for (size_t i = 0; i < mask.size(); ++i) io.stdOut->printf("lxuffMask2[%d]=%d\n", int(i), mask[i]);

    // Both files up to their first data lines.
    SnapFile nf, pf;
    openSnapshot(nf, Opt::Ssnf);
    openSnapshot(pf, Opt::Sspf);
    snapFindKeyline(nf, kBegMarker);
    snapFindKeyline(pf, kBegMarker);
    const bool listCodes = lrsl == '1' && first;
    bool newMore = snapReadCodes(newKey, nf, "/Ssnf:", listCodes, out) && !snapEndOfData(nf.firstLine);
    bool prevMore = snapReadCodes(prevKey, pf, "/Sspf:", listCodes, out) && !snapEndOfData(pf.firstLine);

    // Keys that select nothing.
    if (!has(req.miscFlags, '4')) {
        if (!newMore) {
            if (newKey.empty())
                warnMsg(1, "TOLVAN172: 'nothing to compare in file:%s\n", nf.path.c_str());
            else
                warnMsg(1, "TOLVAN172: '/Crlp:%s' NOT found in file:%s\n", std::string(newKey).c_str(),
                        nf.path.c_str());
        }
        if (!prevMore) {
            if (prevKey.empty())
                warnMsg(1, "TOLVAN172: 'nothing to compare in file:%s\n", pf.path.c_str());
            else
                warnMsg(1, "TOLVAN172: '/Crls:%s' NOT found in file:%s\n", std::string(prevKey).c_str(),
                        pf.path.c_str());
        }
    }

    // Branch lengths; the headings before the first request's lines.
    const size_t nb = snapBranchLength(newKey), pb = snapBranchLength(prevKey);
    if (first) {
        if (lrsl != '0') fileLine(out, "%s", "");
        if (lrll == '1' || lrll == '3') fileLine(out, "%s", snapHeadings(fields, layout).c_str());
    }

    auto relText = [](std::string_view line, int tag) {
        size_t from = size_t(tag) + 7;
        return from < line.size() ? line.substr(from) : std::string_view();
    };
    auto reportAdded = [&](const std::string& line, const char* type) {
        Delta d;
        const bool shown = filterDelta(filter, lxut, DeltaKind::Added, type, cols(line, 66, 79), {},
                                       relText(line, nf.tagColumn), &totals.added, d);
        if (shown) formatDeltaLine(out, totals, ls, 'n', type, line, nf, nb, d);
        if (changeExportWanted()) exportChange("added", snapFileName(line, nf.tagColumn, nb), {});
        if (sink) (*sink)(CompareSeen{DeltaKind::Added, shown, line, {}, &nf, nb, d.delta});
    };
    auto reportDeleted = [&](const std::string& line, const char* type) {
        Delta d;
        const bool shown = filterDelta(filter, lxut, DeltaKind::Deleted, type, {}, cols(line, 66, 79),
                                       relText(line, pf.tagColumn), &totals.deleted, d);
        if (shown) formatDeltaLine(out, totals, ls, 'p', type, line, pf, pb, d);
        if (changeExportWanted()) exportChange("deleted", snapFileName(line, pf.tagColumn, pb), {});
        if (sink) (*sink)(CompareSeen{DeltaKind::Deleted, shown, line, {}, &pf, pb, d.delta});
    };
    auto reportChanged = [&](const std::string& nl, const std::string& pl) {
        bool negative = false;
        std::string change = changeText(nl, pl, fo, nf.tagColumn, pf.tagColumn, nb, pb, negative);
        if (negative) {
            io.stdOut->printf("got negative size %s\n", nl.c_str());
            endRun(2);
        }
        if (change == "       " || !maskAccepts(mask, change)) {
            if (sink) (*sink)(CompareSeen{DeltaKind::Changed, false, nl, change, &nf, nb, 0});
            return;
        }
        Delta d;
        bool shown = filterDelta(filter, lxut, DeltaKind::Changed, change, cols(nl, 66, 79), cols(pl, 66, 79),
                                 relText(nl, nf.tagColumn), &totals.changed, d);
        if (sink) (*sink)(CompareSeen{DeltaKind::Changed, shown, nl, change, &nf, nb, shown ? d.delta : 0});
        if (shown) {
            formatDeltaLine(out, totals, ls, 'n', change, nl, nf, nb, d);
            ++totals.changedLines;
            if (changeExportWanted())
                exportChange("changed", snapFileName(nl, nf.tagColumn, nb),
                             changedFields(change, nl, pl, nf, pf, nb, pb));
        }
        bool upper = std::any_of(change.begin(), change.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (upper && shown && prevRecords) {
            Delta pd;
            filterDelta(filter, lxut, DeltaKind::PrevRecord, change, {}, {}, {}, nullptr, pd);
            formatDeltaLine(out, totals, ls, 'p', change, pl, pf, pb, pd);
            ++totals.changedLines;
        }
        if (!shown) return;
        const int lines = prevRecords ? 2 : 1;
        if (change == "  A    ") {
            ++totals.attrOnly;
            totals.attrOnlyPrev += lines;
        } else if (change == "     D ") {
            ++totals.dateOnly;
            totals.dateOnlyPrev += lines;
        } else if (change == "      K") {
            ++totals.caseOnly;
            totals.caseOnlyPrev += lines;
        }
    };

    // The merge, by sort key. Lines whose keys tie are names that differ
    // only in case: one on each side is one entry (its name may have
    // changed case); more go by their spelling, so that of two names that
    // differ only in case the one that went is the one reported.
    std::string nl = nf.firstLine, pl = pf.firstLine;  // the current lines while newMore / prevMore
    std::vector<std::string> ng, pg;
    std::string nk, pk;  // the current lines' sort keys
    while (newMore) {
        if (!prevMore) {
            reportAdded(nl, "(+filE)");
            newMore = nextData(nf, newKey, nl);
            continue;
        }
        snapKeyInto(nl, nf.tagColumn, nb, nk);
        snapKeyInto(pl, pf.tagColumn, pb, pk);
        int order = nk.compare(pk);
        if (order < 0) {
            reportAdded(nl, "(+file)");
            newMore = nextData(nf, newKey, nl);
            continue;
        }
        if (order > 0) {
            reportDeleted(pl, "(-file)");
            prevMore = nextData(pf, prevKey, pl);
            continue;
        }
        newMore = readTies(nf, newKey, nb, nk, nl, ng);
        prevMore = readTies(pf, prevKey, pb, pk, pl, pg);
        if (ng.size() == 1 && pg.size() == 1) {
            reportChanged(ng[0], pg[0]);
            continue;
        }
        size_t i = 0, j = 0;
        while (i < ng.size() || j < pg.size()) {
            int c = i == ng.size()   ? 1
                    : j == pg.size() ? -1
                                     : spelledKey(ng[i], nf.tagColumn, nb).compare(spelledKey(pg[j], pf.tagColumn, pb));
            if (c < 0) {
                reportAdded(ng[i++], "(+file)");
            } else if (c > 0) {
                reportDeleted(pg[j++], "(-file)");
            } else {
                reportChanged(ng[i++], pg[j++]);
            }
        }
    }
    // What is left of the previous list.
    if (prevMore) {
        reportDeleted(pl, "(-filE)");
        while (nextData(pf, prevKey, pl)) reportDeleted(pl, "(-filE)");
    }
    // Both files close with their records.
    return 0;
}

}  // namespace tolvan
