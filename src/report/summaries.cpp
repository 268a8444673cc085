// Request summaries and grand totals of a normal report.
#include "report/summaries.h"

#include <algorithm>
#include <cstring>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/text.h"
#include "options/field_settings.h"
#include "records/gather_state.h"
#include "report/entry_line.h"
#include "report/formatters.h"
#include "report/records.h"

namespace tolvan {

namespace {

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// A setting whose "/name" is not in the text reads as '0', so callers can compare with '0' without
// asking first whether it was given.
char fieldOr0(const std::string& fs, const char* name) {
    if (fs.find(std::string("/") + name) == std::string::npos) return '0';
    return optValue(name, fs);
}

// Decides on narrower count columns and the compact EA form; one request without subdirectories
// qualifies unless a hint type or the Y flag is set.
bool simpleRun(const ListContext& ctx) {
    return !global().multiRequest && !global().anySubdirs && ctx.hintType == '0' && !has(ctx.miscFlags, 'Y');
}

os::OutStream& outOf(const ListContext& ctx) { return ctx.out ? *ctx.out : *io().curOut; }

std::string shortHand(const FileEntry& e) { return shortHandCode(e); }

// The last d characters of the short-hand code, as the hints show them.
std::string shortHandShown(const FileEntry& e) {
    // The clamp keeps the start position within 0 to 4: width 2 starts at index 2, width 0 at
    // index 4. The code must be at least 4 - d characters long, because substr throws when the
    // start lies past the end.
    int d = std::clamp(global().reqCodeWidth, 0, 4);
    return shortHand(e).substr(4 - size_t(d));
}

std::string noBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// The directory part of the relative path.
std::string relativeDir(const FileEntry& e) {
    // Directory and name are joined before cutting because the name may hold '\' itself: "C:\A\"
    // and "B\x.txt" with offset 3 give "A\B\x.txt", and from that "A\B\". An offset past the end
    // gives an empty directory.
    std::string full = std::string(e.pDirName ? e.pDirName : "") + (e.pName ? e.pName : "");
    size_t off = size_t(std::max(0, int(e.relOffset)));
    std::string rel = off <= full.size() ? full.substr(off) : std::string();
    size_t last = rel.rfind('\\');
    return last == std::string::npos ? std::string() : rel.substr(0, last + 1);
}

// The directory path from the entry's relative-path offset on.
std::string relativeDirPath(const FileEntry& e) {
    std::string dir = e.pDirName ? e.pDirName : "";
    size_t off = size_t(std::max(0, int(e.relOffset)));
    return off <= dir.size() ? dir.substr(off) : std::string();
}

// Entries with equal keys belong to one request. For sort options other than W and D the key is
// empty, so the whole report is a single request.
std::string requestKey(const FileEntry& e, const ListContext& ctx) {
    if (ctx.sortOption == 'W') return shortHand(e);
    if (ctx.sortOption == 'D') return toUpper(drivePrefix(e.pDirName ? e.pDirName : ""));
    return {};
}

// Entries with equal keys belong to one group. For request summaries this is the request key
// itself. Otherwise the code or drive is put before or after the directory with a \x01 between, so
// that the same directory under another code, or the same relative directory on another drive,
// starts a group of its own.
std::string groupKey(const FileEntry& e, bool reqKind, const ListContext& ctx) {
    if (reqKind) return requestKey(e, ctx);
    std::string dir = e.pDirName ? e.pDirName : "";
    if (ctx.sortOption == 'W') return dir + '\x01' + shortHand(e);
    std::string d = ctx.sortType == 'R' ? relativeDir(e) : dir;
    if (ctx.sortOption == 'D') return toUpper(drivePrefix(dir)) + '\x01' + toUpper(d);
    return toUpper(d);
}

// The search path, drive or "all" that names a request.
std::string requestPath(const FileEntry& e, const ListContext& ctx) {
    if (ctx.sortOption == 'W') return reqPathText(shortHand(e));
    if (ctx.sortOption == 'D') return drivePrefix(e.pDirName ? e.pDirName : "");
    return "all";
}

// Names the request in T>, >d> and >D> lines. The short-hand code itself is used here, not its
// search path as in requestPath, and a relative sort adds "+..", for example "C:+..".
std::string requestTotalLabel(const FileEntry& e, const ListContext& ctx) {
    std::string label;
    if (ctx.sortOption == 'W')
        label = noBlanks(shortHand(e));
    else if (ctx.sortOption == 'D')
        label = drivePrefix(e.pDirName ? e.pDirName : "");
    else
        label = "all";
    if (ctx.sortType == 'R') label += "+..";
    return label;
}

// With lrrs '1' or '3' openGroup has already written a heading for the group, so the relative path
// is enough here unless the F flag asks for the full one.
std::string groupTotalLabel(const FileEntry& e, bool reqKind, const ListContext& ctx) {
    if (reqKind) return requestPath(e, ctx);
    char lrrs = ctx.lrrs;
    bool rel =
        ((lrrs == '1' || lrrs == '3') && !has(ctx.miscFlags, 'F')) || has(ctx.miscFlags, 'R') || ctx.sortType == 'R';
    return rel ? relativeDirPath(e) : std::string(e.pDirName ? e.pDirName : "");
}

bool topLevelListed(const ListContext& ctx) {
    char deo = ovc(Opt::Deo);
    return ctx.topLevel == '1' || (deo != '\0' && deo != '0');
}

std::string eaSumText(const SumLayout& l, double v) {
    if (l.eaCompact) return strf("%5s", compactEaSize(v).c_str());
    if (l.eaCommas) return commaNum(strf("%.0f", v), l.eaTrip, l.eaWidth);
    return strf("%*.0f", l.eaWidth, v);
}

std::string fileSumText(const SumLayout& l, SizeSum v, const ListContext& ctx) {
    if (l.fileCommas) return commaNum(decimalText(v), ctx.sizeTrip, 14);
    return strf("%14s", decimalText(v).c_str());
}

// Pads but does not cut: when the line is already past the column, the next text follows directly
// and the columns shift to the right.
void padTo(std::string& line, int col) {
    if (col > int(line.size())) line.append(size_t(col) - line.size(), ' ');
}

// The line is passed as an argument to "%s", because directory names may hold '%' and must not be
// read as a format.
void writeLine(os::OutStream& out, const std::string& line, int emptyLines) {
    fileLine(out, "%s", line.c_str());
    for (int i = 0; i < emptyLines; ++i) fileLine(out, "%s", "");
}

// Runs on the first entry, before keys are compared or a group is opened. It replaces the whole
// state, so group numbers, counters and remembered keys do not carry over from an earlier report,
// and it fixes the sum layout that the later total lines share.
void startReport(ListContext& ctx) {
    SummaryState& s = summaries();
    s = SummaryState{};
    bool m9 = has(ctx.miscFlags, '9');
    s.headSep = m9 ? "" : ":> ";
    s.reqKindLabel = m9 ? "(*ReqType*) " : ":> (*ReqType*) ";
    for (char c : ctx.sumHeadPrefix) {
        if (c == 'I')
            s.headPrefix += ctx.indent;
        else if (c == 'Q') {
            char q = fieldOr0(ctx.fields, "Lfq");
            if (q > '0' && q <= '9') s.headPrefix += std::string(size_t(q - '0'), ' ');
        } else if (c == 'X') {
            // The width falls as the character code rises: '0' (48) gives 8 blanks before the "*
            // ", '8' gives none, and the max keeps higher codes at none. A missing Lfx counts as
            // '0' and so also gives 8.
            int w = 56 - int(static_cast<unsigned char>(fieldOr0(ctx.fields, "Lfx")));
            s.headPrefix += strf("%*s* ", std::max(0, w), "");
        }
    }
    s.layout = sumLayoutOf(headingLine(ctx.fields, ctx.hintHeading, ctx.layout), ctx);
}

void writeHeading(const FileEntry& e, bool reqKind, ListContext& ctx) {
    SummaryState& s = summaries();
    std::string line = s.headPrefix;
    DirStamp stamp = dirStampOf(e.pDirName);
    bool rel = ctx.sortType == 'R';
    for (char c : ctx.sumHeadLetters) {
        std::string t;
        switch (c) {
        case 'D':
            if (!has(ctx.miscFlags, '7')) t = fmtStampDate(stamp, ctx.lfd, ctx.layout);
            // In a relative sort one group can gather entries from several base directories, so
            // the stamp of the first one would mislead. Blanks of the same length keep the rest of
            // the heading in its columns.
            if (rel) t.assign(t.size(), ' ');
            break;
        case 'T':
            if (!has(ctx.miscFlags, '7')) t = fmtStampTime(stamp, ctx.lft, ctx.layout);
            if (rel) t.assign(t.size(), ' ');
            break;
        case 'A':
            if (!has(ctx.miscFlags, '8')) t = fmtStampAttrib(stamp, ctx.lfa, ctx.layout);
            if (rel) t.assign(t.size(), ' ');
            break;
        case 'H': t = s.groupLabel; break;
        default: break;
        }
        // An item that is switched off leaves no blank behind, so the following items move to the
        // left.
        if (!t.empty()) line += t + ' ';
    }
    if (has(ctx.miscFlags, 'Z') && stamp.eaSize > 0) line += "(*EAs:" + dirEaSize(stamp) + ") ";
    if (reqKind)
        line += s.reqKindLabel + requestPath(e, ctx);
    else
        line += s.headSep + (rel ? relativeDir(e) : std::string(e.pDirName ? e.pDirName : ""));
    os::OutStream& out = outOf(ctx);
    // With lrrs '1' no group totals are written, and it is those lines that bring the empty lines
    // between groups, so the heading brings its own.
    if (ctx.lrrs == '1') fileLine(out, "%s", "");
    fileLine(out, "%s", line.c_str());
}

void openGroup(const FileEntry& e, bool reqKind, ListContext& ctx) {
    SummaryState& s = summaries();
    ++s.groupNumber;
    ++s.groupsInRequest;
    s.groupOpen = true;
    // Only the pointer is kept, and it stays set after the group closes because closeRequest and
    // grandTotal still take their labels from it. The entry must therefore live until the report's
    // totals are written.
    s.groupFirst = &e;
    ctx.dcc = strf("%3s", toBase62(s.groupNumber).c_str());
    std::string text = ctx.sortType == 'R'     ? std::string("..")
                       : global().multiRequest ? shortHandShown(e)
                                               : std::string();
    s.groupLabel = reqLabel(ctx, text, s.groupNumber);
    if (ctx.lrrs == '1' || ctx.lrrs == '3') writeHeading(e, reqKind, ctx);
}

// Headings and totals are chosen by the same character: '0' gives neither, '1' headings alone, '3'
// both, and other values totals alone.
bool totalsOn(const ListContext& ctx) { return ctx.lrrs != '0' && ctx.lrrs != '1'; }

// Writes the open group's total and moves its counters into the request. Without an open group it
// does nothing, so a second call neither writes a line nor counts twice.
void closeGroup(bool requestEnds, bool final, bool reqKind, ListContext& ctx) {
    SummaryState& s = summaries();
    if (!s.groupOpen) return;
    if (totalsOn(ctx)) {
        // A request that ends with a single group gets "t>", which serves as group and request
        // total at once; closeRequest then writes no T> line for it.
        bool only = s.groupsInRequest == 1 && requestEnds;
        summaryLine({only ? "t>" : "s>", groupTotalLabel(*s.groupFirst, reqKind, ctx), 0, final, reqKind}, s.layout,
                    s.group, ctx);
        if (only) s.totalLineWritten = true;
    }
    s.request.files += s.group.files;
    s.request.dirs += s.group.dirs;
    s.request.sizes += s.group.sizes;
    s.request.eaSizes += s.group.eaSizes;
    s.group = SumCounters{};
    s.groupOpen = false;
}

// Must follow closeGroup, which adds the last group's counters to the request, and come before
// openGroup, which already counts the new group in groupsInRequest.
void closeRequest(bool final, bool reqKind, ListContext& ctx) {
    SummaryState& s = summaries();
    if (totalsOn(ctx) && s.groupsInRequest > 1 && s.groupFirst) {
        summaryLine({"T>", requestTotalLabel(*s.groupFirst, ctx), 1, final, reqKind}, s.layout, s.request, ctx);
        s.totalLineWritten = true;
    }
    s.request = SumCounters{};
    s.groupsInRequest = 0;
}

void grandTotal(int final, bool reqKind, ListContext& ctx) {
    SummaryState& s = summaries();
    // With final 2 the request is not ended here, so a group still open gets an "s>" line even
    // when it is the request's only one.
    if (final == 2) closeGroup(false, true, reqKind, ctx);
    // The T and D flags ask for a total line only where no t> or T> line stands yet. They read
    // s.request, which is why the counters must not have been cleared before this call.
    if (!s.totalLineWritten && s.groupFirst) {
        if (has(ctx.miscFlags, 'T'))
            summaryLine({"T>", requestTotalLabel(*s.groupFirst, ctx), 1, true, reqKind}, s.layout, s.request, ctx);
        if (has(ctx.miscFlags, 'D'))
            summaryLine({s.groupsInRequest == 1 ? ">d>" : ">D>", requestTotalLabel(*s.groupFirst, ctx), 3, true, false},
                        s.layout, s.request, ctx);
    }
    if (fieldOr0(ctx.fields, "Lrgt") == '0') return;
    // The grand total comes from the record totals, not from the counters kept here, so
    // countTotals must have filled them for this report beforehand.
    const ReportTotals& t = records().totals;
    SumCounters grand;
    grand.dirs = t.dirs;
    grand.files = t.files;
    grand.eaSizes = t.eaSizes;
    grand.sizes = t.fileSizes;
    if (s.totalLineWritten) fileLine(outOf(ctx), "%s", "");
    summaryLine({s.totalLineWritten ? "GT>" : "gt>", msgsDriveText(ctx.commas == '1'), 2, true, false}, s.layout, grand,
                ctx);
}

// Drives both kinds of summary. Each entry is compared with the one before by group and request
// key; a change closes what has ended and opens the next group, then the entry is counted. A call
// with final set ignores the entry and writes the closing lines.
void summaryStep(bool reqKind, bool marker, bool firstEntry, int final, const FileEntry* entry, ListContext& ctx) {
    SummaryState& s = summaries();
    if (final != 0) {
        if (final == 1) {
            // The last request's counters stay for a /Lxmf:T line.
            closeGroup(true, true, reqKind, ctx);
            if (totalsOn(ctx) && s.groupsInRequest > 1 && s.groupFirst) {
                summaryLine({"T>", requestTotalLabel(*s.groupFirst, ctx), 1, true, reqKind}, s.layout, s.request, ctx);
                s.totalLineWritten = true;
            }
        }
        grandTotal(final, reqKind, ctx);
        return;
    }
    if (!entry) return;
    if (firstEntry) startReport(ctx);
    // The keys are made again only when what they are made of changes (a
    // relative directory is cut from the name too, unless it has no '\').
    const bool sameKeys = !firstEntry && s.keySource.same(*entry) &&
                          (ctx.sortType != 'R' || !entry->pName || !std::strchr(entry->pName, '\\'));
    // The directory is compared by pointer, so equal text at another address merely makes the keys
    // again; the key comparison below still finds the same group.
    if (!sameKeys) {
        std::string gk = groupKey(*entry, reqKind, ctx);
        std::string rk = requestKey(*entry, ctx);
        // The previous keys are empty on the first entry and say nothing about a change, hence the
        // firstEntry tests here and below.
        bool requestChanges = !firstEntry && rk != s.prevReqKey;
        bool newGroup = firstEntry || requestChanges || gk != s.prevDirKey;
        // The order matters: the group's counters go into the old request before that request is
        // totalled, and both are cleared before the new group starts.
        if (newGroup && !firstEntry) closeGroup(requestChanges, false, reqKind, ctx);
        if (requestChanges) closeRequest(false, reqKind, ctx);
        if (newGroup) openGroup(*entry, reqKind, ctx);
        s.prevDirKey = std::move(gk);
        s.prevReqKey = std::move(rk);
        s.keySource.take(*entry);
    }

    // A marker entry takes part in the grouping above, so it can open a group and its heading, but
    // it adds nothing to the counts.
    if (marker) return;
    // Like a marker, an unlisted '.' entry has already had its effect on the groups and is just
    // left out of the sums.
    if (entry->pName && std::strcmp(entry->pName, ".") == 0 && !topLevelDotListed(*entry, topLevelListed(ctx))) return;
    if (isDirEntry(*entry))
        ++s.group.dirs;
    else
        ++s.group.files;
    s.group.sizes += entry->size;
    long ea = entry->eaSize;
    if (ea > 0) s.group.eaSizes += double(ea);
}

}  // namespace

std::string drivePrefix(std::string_view path) {
    // For a UNC path the prefix ends before the third separator: "\\srv\pub\dir" gives
    // "\\srv\pub". With no separator after the share, the find gives npos and the whole path is
    // returned.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        size_t server = path.find('\\', 2);
        if (server == std::string_view::npos) return std::string(path);
        size_t share = path.find('\\', server + 1);
        return std::string(path.substr(0, share));
    }
    return std::string(path.substr(0, std::min<size_t>(2, path.size())));
}

// Units are powers of 1000 and digits are cut off, not rounded: 1299 gives "1.2k", 9999 "9.9k" and
// 999999 "999k". Negative sums show as 0.
std::string compactEaSize(double value) {
    long long v = value < 0 ? 0 : (long long)value;
    if (v < 1000) return strf("%lld", v);
    if (v < 10000) return strf("%lld.%lldk", v / 1000, (v / 100) % 10);
    if (v < 1000000) return strf("%lldk", v / 1000);
    if (v < 10000000) return strf("%lld.%lldM", v / 1000000, (v / 100000) % 10);
    return strf("%lldM", v / 1000000);
}

// Places the sums under the words EaSize and FileSize of the heading; -1 stands for a word that is
// not there. The Lfz and Lfs settings give widths and commas, and the misc flags can add or drop a
// sum.
SumLayout sumLayoutOf(std::string_view heading, const ListContext& ctx) {
    SumLayout l;
    size_t ep = heading.find("EaSize"), fp = heading.find("FileSize");
    int e = ep == std::string_view::npos ? -1 : int(ep);
    int f = fp == std::string_view::npos ? -1 : int(fp);
    char lfz = fieldOr0(ctx.fields, "Lfz"), lfs = fieldOr0(ctx.fields, "Lfs");
    const std::string& m = ctx.miscFlags;
    bool small = lfz == '3' || lfz == '4';
    l.eaWidth = small ? 7 : 10;
    l.eaTrip = small ? 6 : 8;
    l.eaCommas = lfz == '2' || lfz == '4';
    l.fileCommas = lfs == '3' || lfs == '4';
    // Without an EaSize column the EA sum is still shown, at the start of the line, unless the 4
    // flag forbids it. Setting e to 0 makes the code below treat it as a column that exists.
    if (!has(m, '4') && e == -1) {
        if (simpleRun(ctx) || has(m, 'C')) {
            l.eaCompact = true;
            l.eaWidth = 4;
        } else {
            l.eaWidth = 8;
            l.eaTrip = 6;
            l.eaCommas = ctx.commas == '1';
        }
        e = 0;
        if (f != -1 && f <= l.eaWidth) f = 7;
    }
    if (has(m, 'S')) {
        l.sideBySide = true;
        l.ea = e != -1;
        // The 5 flag drops the file sum only when the heading has no FileSize column.
        l.file = f != -1 || !has(m, '5');
        l.eaFirst = true;
        return l;
    }
    if (e != -1 && f == -1) {
        l.ea = true;
        // "EaSize" is six characters long, so the sum is made to end where the word ends: e = 30
        // and width 10 give column 26, and both end before column 36.
        l.eaCol = std::max(0, e + 6 - l.eaWidth);
        if (!has(m, '5')) {
            l.file = true;
            l.fileCol = -1;  // right after the '/'
            l.fileCommas = ctx.commas == '1';
        }
    } else if (e == -1 && f != -1) {
        l.file = true;
        // "FileSize" has eight characters and the sum is 14 wide, so starting six columns earlier
        // aligns the right edges: f = 20 gives columns 14 to 27.
        l.fileCol = std::max(0, f - 6);
    } else if (e != -1 && f != -1) {
        l.ea = l.file = true;
        l.eaCol = std::max(0, e + 6 - l.eaWidth);
        l.fileCol = std::max(0, f - 6);
        l.eaFirst = e <= f;
    }
    // If neither column was found or made up, both sums are still off and summaryLine writes the
    // counts alone.
    return l;
}

// Builds the line from left to right as counts, sums and label, and puts the prefix over the first
// characters at the end. The group label comes from the shared state, so it is that of the group
// opened last.
void summaryLine(const TotalLine& total, const SumLayout& layout, const SumCounters& c, const ListContext& ctx) {
    const std::string_view prefix = total.prefix, label = total.label;
    const int kind = total.kind;
    const bool last = total.last, reqKind = total.reqKind;
    const std::string& m = ctx.miscFlags;
    bool simple = simpleRun(ctx);
    bool commas = ctx.commas == '1';
    int dw = simple ? 4 : 6, fw = simple ? 6 : 7;
    auto num = [&](long n, int w, bool dirs) {
        // Directory counts from 100000 on go without commas: "100,000" takes seven characters, one
        // more than the widest directory column.
        if (!commas || (dirs && n >= 100000)) return strf("%*ld", w, n);
        return commaInt(n, 8, w);
    };

    // Counts block.
    std::string line = "  >";
    bool showDirs = !has(m, '2'), showFiles = !has(m, '3');
    if (has(m, '1')) {
        line += "*" + num(c.dirs + c.files, 7, false);
        if (showDirs || showFiles) line += "/";
    }
    if (showDirs && showFiles)
        line += num(c.dirs, dw, true) + "/" + num(c.files, fw, false);
    else if (showDirs)
        line += num(c.dirs, dw, true);
    else if (showFiles)
        line += num(c.files, fw, false);

    // Sums.
    if (layout.ea || layout.file) {
        // More than three characters means that a count was written; with all counts switched off
        // there is nothing to separate.
        if (line.size() > 3) line += "/";
        std::string ea = layout.ea ? eaSumText(layout, c.eaSizes) : std::string();
        std::string fs = layout.file ? fileSumText(layout, c.sizes, ctx) : std::string();
        if (layout.sideBySide) {
            line += ea;
            if (layout.ea && layout.file) line += "/";
            line += fs;
        } else if (layout.ea && layout.file) {
            // A negative file column means directly after the '/', which is possible only when the
            // EA sum comes first.
            bool eaFirst = layout.eaFirst || layout.fileCol < 0;
            int firstCol = eaFirst ? layout.eaCol : layout.fileCol;
            int secondCol = eaFirst ? layout.fileCol : layout.eaCol;
            padTo(line, firstCol);
            line += eaFirst ? ea : fs;
            line += "/";
            if (secondCol >= 0) padTo(line, secondCol);
            line += eaFirst ? fs : ea;
        } else if (layout.ea) {
            padTo(line, layout.eaCol);
            line += ea;
        } else {
            padTo(line, layout.fileCol);
            line += fs;
        }
    }

    // Label.
    std::string text(label);
    if (kind == 1) text = "(" + text + ")";
    if ((kind == 0 || kind == 1) && has(m, 'P')) text.clear();
    if (reqKind && (kind == 0 || kind == 1)) text = "(*ReqType*) " + text;
    // Keeps a visible label when the P flag or an empty one leaves no text. It is done before the
    // group label is added, so that label is followed by the '.'.
    if (text.empty()) text = ".";
    if ((kind == 0 || kind == 1) && !has(m, '6') && !summaries().groupLabel.empty())
        text = summaries().groupLabel + " " + text;

    // Two characters replace the blanks and the '>' in third place stays: "t>" gives "t>>" and
    // "GT>" gives "GT>".
    if (prefix.size() >= 2) {
        line[0] = prefix[0];
        line[1] = prefix[1];
    }
    if (kind == 3) {
        // A label-only line without a label is not written at all. Otherwise blanks take the place
        // of the counts and sums, so the label stands in the same column as on a full line.
        if (label.empty()) return;
        line = std::string(prefix) + std::string(line.size() > 3 ? line.size() - 3 : 0, ' ');
    }
    line += " " + text;

    int empties = 0;
    bool sLine = prefix == "s>";
    // Empty lines after the total grow with the level that ends: one after s>, two after t> and
    // the others, with lrrs '4' taking one away from s> and t>. As the last line, s> alone keeps
    // one.
    if (!last) {
        if (sLine)
            empties = ctx.lrrs == '4' ? 0 : 1;
        else if (prefix == "t>")
            empties = ctx.lrrs == '4' ? 1 : 2;
        else
            empties = 2;
    } else if (sLine) {
        empties = 1;
    }
    writeLine(outOf(ctx), line, empties);
}

// Shares its state with reqSummary, so one report must go through the same one of the two from its
// first entry to the final call.
void dirSummary(bool marker, bool firstEntry, int final, const FileEntry* entry, ListContext& ctx) {
    summaryStep(false, marker, firstEntry, final, entry, ctx);
}

// Here group and request keys are equal, so a request has exactly one group and ends with a t>
// line, not with a T> line over several groups.
void reqSummary(bool marker, bool firstEntry, int final, const FileEntry* entry, ListContext& ctx) {
    summaryStep(true, marker, firstEntry, final, entry, ctx);
}

}  // namespace tolvan
