// List processing: for every /List: request the report's settings are
// resolved, the found list is ordered (or unique files marked, or possible
// duplicates listed), and the report is written to its output.
#include "report/list_processing.h"

#include <cstring>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/run_state.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/field_settings.h"
#include "order/sort.h"
#include "order/unique.h"
#include "records/gather_state.h"
#include "records/list_request.h"
#include "records/sorted_entries.h"
#include "report/entry_line.h"
#include "report/formatters.h"
#include "report/possible_dups.h"
#include "report/records.h"
#include "report/summaries.h"

namespace tolvan {

namespace {

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// Testing for "/name" first gives an absent option the value '0', so callers can compare with
// digits and need no separate check for presence.
char fieldOr0(const std::string& fs, const char* name) {
    if (fs.find(std::string("/") + name) == std::string::npos) return '0';
    return optValue(name, fs);
}

// A context without an output of its own writes to the run's current output.
os::OutStream& outOf(const ListContext& ctx) { return ctx.out ? *ctx.out : *io().curOut; }

// The report's own setting or the run's Deo option can switch this on; a Deo of NUL or '0' counts
// as off.
bool topLevelFlag(const ListContext& ctx) {
    char deo = ovc(Opt::Deo);
    return ctx.topLevel == '1' || (deo != '\0' && deo != '0');
}

int secondsSince(std::time_t t) { return int(os::now() - t); }

void fillContext(ListContext& ctx, const ListRequest& req, const std::string& fields, char hint,
                 const std::string& layout, int index, os::OutStream* out) {
    // The whole context is reset, so the label, the order text and all that setupRsStuff derives
    // have to be set again after each call. An empty request value falls back to '1' for commas
    // and to '0' for the other single-character settings.
    ctx = ListContext{};
    ctx.reportIndex = index;
    ctx.hintType = hint;
    ctx.fields = fields;
    ctx.layout = layout;
    ctx.commas = req.commas.empty() ? '1' : req.commas[0];
    ctx.miscFlags = req.miscFlags;
    ctx.topLevel = req.topLevel.empty() ? '0' : req.topLevel[0];
    char kt = req.kTrip.empty() ? '0' : req.kTrip[0];
    // Trips are digit counts. A kTrip of '1' shortens record numbers and sizes from the same
    // length on; otherwise record lines keep longer numbers whole than sizes do.
    ctx.recordTrip = kt == '1' ? 9 : 14;
    ctx.sizeTrip = kt == '1' ? 9 : 11;
    ctx.summaryType = req.reqSummaryType.empty() ? '0' : req.reqSummaryType[0];
    ctx.primaryOrder = req.primaryOrder;
    ctx.hintHeading = hintHeadingWord(hint);
    ctx.requestText = req.text;
    ctx.out = out;
}

}  // namespace

std::string reportLabel(const std::string& fields, const ListRequest& req) {
    // The opening quote here is closed by the last append. The layout shown is the one requested,
    // not the effective one, while `fields` arrives with its settings already finished.
    std::string label =
        strf("'/List:/Lxcs:%s/Lxkt:%s/Lxlo:%s/Lxmf:%s/Lxpo:%s/o:%s/Lxrst:%s/Lxuf:%s/Lxufao:%s%s", req.commas.c_str(),
             req.kTrip.c_str(), req.layout.c_str(), req.miscFlags.c_str(), req.primaryOrder.c_str(), req.order.c_str(),
             req.reqSummaryType.c_str(), req.uniqFiles.c_str(), req.uniqAttrs.c_str(), nonZeroSummary(fields).c_str());
    if (!req.begTitle.empty()) label += strf("/Lrtbeg:\"%s\"", req.begTitle.c_str());
    if (!req.endTitle.empty()) label += strf("/Lrtend:\"%s\"", req.endTitle.c_str());
    return label + "'";
}

// Reads the fields, layout, order, flags, summary type and orderText of the context, so
// fillContext has to run and orderText has to be set before it.
bool setupRsStuff(ListContext& ctx, bool multiRequest) {
    const std::string& fs = ctx.fields;
    const std::string& po = ctx.primaryOrder;
    const std::string& m = ctx.miscFlags;
    ctx.lff = fieldOr0(fs, "Lff");
    ctx.lfd = fieldOr0(fs, "Lfd");
    ctx.lft = fieldOr0(fs, "Lft");
    ctx.lfa = fieldOr0(fs, "Lfa");
    ctx.lfi = fieldOr0(fs, "Lfi");
    ctx.lfq = fieldOr0(fs, "Lfq");
    ctx.indent = indentStr(ctx.lfi);
    ctx.lrrs = fieldOr0(fs, "Lrrs");
    bool summary = ctx.lrrs != '0';

    // Summary heading letters and prefix.
    ctx.sumHeadLetters.clear();
    ctx.sumHeadPrefix.clear();
    bool before = true;
    for (char c : ctx.layout) {
        if (c == 'D' || c == 'T' || c == 'A' || c == 'H') {
            before = false;
            // A suppressed H has already ended the prefix part, since `before` is cleared first.
            if (c == 'H' && has(m, 'H')) continue;
            ctx.sumHeadLetters += c;
        } else if (before && (c == 'Q' || c == 'I' || c == 'X')) {
            if ((c == 'Q' && has(m, 'Q')) || (c == 'I' && has(m, 'I'))) continue;
            ctx.sumHeadPrefix += c;
        }
    }
    if (!has(ctx.sumHeadLetters, 'H') && !has(m, 'H')) ctx.sumHeadLetters += 'H';

    bool xOrStar = has(po, 'X') || has(po, '*');
    ctx.openBracket = xOrStar ? '<' : '[';
    ctx.closeBracket = xOrStar ? '>' : ']';
    ctx.mergeSign = has(po, 'N') ? '-' : '+';
    ctx.sortOption = ' ';
    // The first test wins: a report with a summary in a single-request run gets 'W' even when its
    // order contains D.
    if (summary && (has(po, 'N') || !multiRequest))
        ctx.sortOption = 'W';
    else if (has(po, 'D') && !has(po, '*'))
        ctx.sortOption = 'D';
    ctx.sortType = ' ';
    if (summary && !has(po, 'N') && !has(po, '*') && multiRequest &&
        (has(ctx.orderText, '1') || has(ctx.orderText, '2')))
        ctx.sortType = 'R';
    // Orders with X or '*' switch to the request summary whatever the request asked for;
    // dumplistLL and writeList both act on this value.
    if (xOrStar) ctx.summaryType = '1';
    ctx.dirSummaries = !has(po, 'X') && !has(po, 'R') && !has(po, '*') && ctx.summaryType != '1' &&
                       (ctx.lrrs == '1' || ctx.lrrs == '2' || ctx.lrrs == '3');
    return summary;
}

void dumplistLL(ListState& ls, bool marker, ListContext& ctx, const FileEntry* entry, int final) {
    // Taken before the count goes up, so it is true for the first entry handed over. End calls
    // leave the count alone.
    bool first = ls.reached == 0;
    if (final == 0) ++ls.reached;
    if (ctx.summaryType == '0')
        dirSummary(marker, first, final, entry, ctx);
    else
        reqSummary(marker, first, final, entry, ctx);
    // The hint is built after the summary call and for a real entry only. Otherwise the old text
    // stays, which is why writeList clears it before each entry.
    if (final == 0 && entry && ctx.hintType != '0') ls.hint = hintText(ctx, *entry, ctx.hintType);
}

// Writes the begin title, shorthand lines, label, heading, entries, totals, records and end title
// in that order. `reached` restarts at 0 here, because the first entry and an empty report are
// both recognised by it.
void writeList(Run& run, int mode, ListContext& ctx) {
    ListState& ls = run.listState.get();
    const GatherGlobals& g = run.gathering.get();
    os::OutStream& out = outOf(ctx);
    const std::string& fs = ctx.fields;
    ls.reached = 0;
    ls.hint.clear();
    writeTitle(out, ls.begTitle);
    char lrlh = fieldOr0(fs, "Lrlh"), lrll = fieldOr0(fs, "Lrll");
    if (fieldOr0(fs, "Lrsl") == '1')
        for (const std::string& line : g.shorthandList) fileLine(out, "%s", line.c_str());
    // The digit acts as a choice of ends: '1' marks the beginning, '2' the end and '3' both. The
    // heading line below follows the same scheme.
    if (lrlh == '1' || lrlh == '3') fileLine(out, "lh> [BEG %s ]\n", ctx.label.c_str());
    std::string heading = headingLine(fs, ctx.hintHeading, ctx.layout);
    if (lrll == '1' || lrll == '3') fileLine(out, "%s", heading.c_str());

    bool topFlag = topLevelFlag(ctx);
    long counted = 0;
    const LineFields values = lineFieldsOf(fs);
    std::string line;
    SortedEntries entries(run.found.get());
    while (const FileEntry* e = entries.next()) {
        std::string_view mark;
        if (mode == 4) {
            mark = entryUniqueMark(*e);
            // Skipped before dumplistLL, so entries without a mark reach neither the summaries nor
            // the counts.
            if (mark.empty() || mark == "         ") continue;
        }
        bool dot = e->pName && std::strcmp(e->pName, ".") == 0;
        // A "." entry gets a line of its own only when topLevelDotListed accepts it; the others
        // serve the summaries, or are skipped when the summary type is '1'.
        bool top = dot && topLevelDotListed(*e, topFlag);
        if (dot && !top && ctx.summaryType == '1') continue;
        ls.hint.clear();
        dumplistLL(ls, false, ctx, e, 0);
        if (dot && !top) {
            // The second call passes the marker flag. `reached` is above 0 by then, so it is not
            // taken for the first entry.
            dumplistLL(ls, true, ctx, e, 0);
            --ls.reached;  // one entry, handed over twice
            continue;
        }
        ++counted;
        // With Lrrs '4' no entry lines are written, yet each entry has already gone to the summary
        // builder and is counted.
        if (ctx.lrrs != '4') {
            EntryLineInput in;
            in.entryNumber = counted;
            in.fields = &fs;
            in.entry = e;
            in.uniqueMark = mark;
            in.hintOn = ctx.hintType != '0';
            // A view of ls.hint, so the line has to be built before the next pass clears that
            // string.
            in.hintText = ls.hint;
            in.dirSummaries = ctx.dirSummaries;
            in.sizeTrip = ctx.sizeTrip;
            in.layout = ctx.layout;
            in.values = &values;
            line = entryLine(in);
            line += '\n';
            streamWrite(out, line);
        }
    }

    countTotals(mode, topFlag);
    char lrgt = fieldOr0(fs, "Lrgt");
    // The end call is skipped for an empty report. Final code 1 takes precedence over 2, so one of
    // the two is sent at most.
    if (ls.reached > 0) {
        if (ctx.lrrs == '2' || ctx.lrrs == '3' || ctx.lrrs == '4')
            dumplistLL(ls, false, ctx, nullptr, 1);
        else if (lrgt != '0')
            dumplistLL(ls, false, ctx, nullptr, 2);
    }
    if (lrll == '2' || lrll == '3') fileLine(out, "%s", heading.c_str());
    if (lrlh == '2' || lrlh == '3') fileLine(out, "\nlh> [END %s ]\n", ctx.label.c_str());
    if (ls.reached == 0 && lrgt == '2')
        fileLine(out, "\ngt>        NO entries  %s", msgsDriveText(ctx.commas == '1').c_str());
    writeRecords(out, ctx.miscFlags, mode, fs, ctx.commas, ctx.recordTrip);
    writeTitle(out, ls.endTitle);
}

void processLists(Run& run) {
    ListState& ls = run.listState.get();
    const FoundState& found = run.found.get();
    GatherGlobals& g = run.gathering.get();
    const OptionValues& opts = run.optionValues.get();
    const std::vector<ListRequest>& requests = run.listRequests.get();
    const std::time_t runStart = run.run.get().startTime;
    char pt = opts.letter(Opt::Pt);
    if (pt == '2' || pt == '3' || pt == '4') {
        // Both formats take the same two integers, so one call serves either text.
        const char* fmt = opts.processed(Opt::Fcrc) == "Y"
                              ? "Pt> Computing CRC/tot Time:%4d seconds; running total:%4d seconds\n"
                              : "Pt> Computing Totals  Time:%4d seconds; running total:%4d seconds\n";
        outPrintf(fmt, run.crcState.get().crcPassSeconds, secondsSince(runStart));
        os::flushAll();
    }
    // The arrays are needed before the first sort, and are set up only when there are entries and
    // no list yet.
    if (found.count > 0 && !found.list) setUpEntryArrays();

    for (size_t i = 0; i < requests.size(); ++i) {
        const ListRequest& req = requests[i];
        // Settings.
        std::string fields = req.fields;
        // Works on a copy, so the stored request stays as parsed. The hint depends on the finished
        // fields and the layout on the hint, which fixes the order of these calls.
        finishFieldSettings(fields, false);
        char hint = effectiveHint(fields);
        std::string layout = effectiveLayout(req.layout, fields, hint);

        // Separation and the report's output.
        if (i == 0 && !has(req.miscFlags, 'N')) outLine("%s", "");
        os::OutStream* out = reportOutput(i, req.text);
        char lrlp = fieldOr0(fields, "Lrlp");
        if (lrlp == '1' || lrlp == '3') fileLine(*out, "lp> [BEG /List:%s]", req.text.c_str());

        // Label and activity.
        std::string label = reportLabel(fields, req);
        {
            // The activity text is changed under the lock, and the inner block releases it before
            // the long sort and write begin.
            MutexHold hold;
            g.activityText = strf("<processing> '/List:%s'", req.text.c_str());
        }
        std::time_t start = os::now();

        // One context is reused for all reports of the run, so nothing may be left in it from the
        // report before.
        ListContext& ctx = ls.ctx;
        fillContext(ctx, req, fields, hint, layout, int(i), out);
        ctx.label = label;
        int sortSeconds = 0;
        std::string po = toUpper(req.primaryOrder);
        if (po == "*DUPS-ASC" || po == "*DUPS-DES") {
            if (!iequals(req.uniqFiles, "*OFF"))
                fileLine(*out, "/Lxuf: or /Lxuf: not supported currently with /o%s -ignoring /Lxuf: and continuing",
                         req.primaryOrder.c_str());
            sortSeconds = sortEntries(po == "*DUPS-ASC" ? "+Y+N+E" : "-Y+N+E");
            // Hint types other than 0, 6 and 8 are replaced by 6 for this kind of report. Layout
            // and context both depend on the hint, so they are rebuilt. The label is put back as
            // it was, without the replaced setting.
            if (hint != '0' && hint != '6' && hint != '8') {
                setOption(fields, "Lfh", '6');
                hint = effectiveHint(fields);
                layout = effectiveLayout(req.layout, fields, hint);
                fillContext(ctx, req, fields, hint, layout, int(i), out);
                ctx.label = label;
            }
            writeTitle(*out, req.begTitle);
            ctx.orderText = "-Y+N+E";
            setupRsStuff(ctx, g.multiRequest);
            writePossibleDups(*out, fields, label, ctx);
            writeTitle(*out, req.endTitle);
        } else {
            int mode = 3;
            if (!iequals(req.uniqFiles, "*OFF")) {
                // Marking runs before the sort below, so the order that sort gives is the one
                // written. The time of both steps is added up.
                sortSeconds = getUniqFilesInL2(req.uniqFiles, req.uniqAttrs, req.primaryOrder);
                mode = 4;
            }
            std::string keys = buildSortKeys(req.order, req.primaryOrder);
            sortSeconds += sortEntries(keys);
            // setupRsStuff looks for '1' and '2' in these keys when it chooses sortType, so they
            // go into the context first.
            ctx.orderText = keys;
            setupRsStuff(ctx, g.multiRequest);
            // writeList takes the titles from the list state; the branch above writes them itself.
            ls.begTitle = req.begTitle;
            ls.endTitle = req.endTitle;
            writeList(run, mode, ctx);
        }

        if (lrlp == '2' || lrlp == '3') fileLine(*out, "lp> [END /List:%s]", req.text.c_str());
        if (fieldOr0(fields, "Lrlt") == '1')
            fileLine(*out, "lt> current '/List:' proc time:%4d(sort=%d) secs; running total:%4d secs",
                     secondsSince(start), sortSeconds, secondsSince(runStart));
        // Flushed per report, so a finished report is out before work on the next begins.
        os::flushAll();
    }
}

}  // namespace tolvan
