// The snapshot-compare run: the same set-up as a normal run with the
// snapshot option table (memory, symbolics, configuration, options), the
// probe of both snapshot files, the output files of /Of:, the version
// banner, the echo lines and the option dump; then every /List: request
// compares the selected request lists of both files, and the run ends with
// the end banners and the timing lines. There is no gathering and no
// monitor in this mode.
#include "snapshot/snapshot_driver.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/run_lines.h"
#include "base/run_state.h"
#include "base/text.h"
#include "export/exports.h"
#include "config/symbols.h"
#include "crc/crc_pass.h"
#include "options/cmdline.h"
#include "options/field_settings.h"
#include "options/help.h"
#include "options/value_lists.h"
#include "options/value_parsers.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "report/entry_line.h"
#include "report/formatters.h"
#include "report/list_requests.h"
#include "snapshot/compare.h"

namespace tolvan {

namespace {

// Byte totals are grouped in full, as the deltas are.
constexpr int kTotalsTrip = 15;

std::string signedTotal(double v) { return commaSigned(strf("%1.0f", v), kTotalsTrip, 15); }

// "'/List:/Lxspc:...'" with the request's values and its compact field string.
std::string headingText(const ListRequest& req, const std::string& fields) {
    std::string text =
        strf("'/List:/Lxspc:%s/Lxxao:%s/Lxxbo:%s/Lxxco:%s/Lxxso:%s/Lxxzo:%s/Lxlo:%s/Lxuff:%s%s", req.prevChange.c_str(),
             req.ignoredAttrs.c_str(), req.xxbo.c_str(), req.xxco.c_str(), req.xxso.c_str(), req.xxzo.c_str(),
             req.layout.c_str(), req.visibleFilter.c_str(), nonZeroSummary(fields).c_str());
    if (!req.begTitle.empty()) text += strf("/Lrtbeg:\"%s\"", req.begTitle.c_str());
    if (!req.endTitle.empty()) text += strf("/Lrtend:\"%s\"", req.endTitle.c_str());
    return text + "'";
}

void writeTotals(os::OutStream& out, const SnapTotals& t, bool shortForm) {
    const std::string delta = signedTotal(t.deltaBytes), addChg = signedTotal(t.addChgBytes);
    const long total = t.added + t.deleted + t.changed;
    if (shortForm) {
        out.write(strf(
            "to>      totalDeltaBytes=%s\nto> totalAddChgFileBytes=%s\nto>            added____Files=%10ld\n"
            "to>            deleted__Files=%10ld\nto>            changed__Files=%10ld\n"
            "to>            total____Files=%10ld\n\nto>            attrOnlyCFiles=%10ld\n"
            "to>            dateOnlyCFiles=%10ld\nto>            kaseOnlyCFiles=%10ld\n",
            delta.c_str(), addChg.c_str(), t.added, t.deleted, t.changed, total, t.attrOnly, t.dateOnly, t.caseOnly));
        return;
    }
    out.write(
        strf("to>      totalDeltaBytes=%s\nto> totalAddChgFileBytes=%s\nto>            added____Files=%10ld\n"
             "to>            deleted__Files=%10ld\n"
             "to>            changed__Files=%10ld [+%5ld prev=%10ld]\n"
             "to>            total____Files=%10ld [+%5ld prev=%10ld]\n\n"
             "to>            attrOnlyCFiles=%10ld [+%5ld prev=%10ld]\n"
             "to>            dateOnlyCFiles=%10ld [+%5ld prev=%10ld]\n"
             "to>            kaseOnlyCFiles=%10ld [+%5ld prev=%10ld]\n",
             delta.c_str(), addChg.c_str(), t.added, t.deleted, t.changed, t.changedLines - t.changed, t.changedLines,
             total, t.changedLines - t.changed, t.added + t.deleted + t.changedLines, t.attrOnly,
             t.attrOnlyPrev - t.attrOnly, t.attrOnlyPrev, t.dateOnly, t.dateOnlyPrev - t.dateOnly, t.dateOnlyPrev,
             t.caseOnly, t.caseOnlyPrev - t.caseOnly, t.caseOnlyPrev));
}

}  // namespace

void listProcessingSSc() {
    const std::vector<std::string>& crlp = optLists.crlp;
    const std::vector<std::string>& crls = optLists.crls;
    for (size_t i = 0; i < listRequests.size(); ++i) {
        const ListRequest& req = listRequests[i];
        // Settings and the layout they leave.
        std::string fields = req.fields;
        finishFieldSettings(fields, true);
        const std::string layout = effectiveLayout(req.layout, fields, optValue("Lfh", fields));

        // The request's output.
        os::OutStream* out = reportOutput(i, req.text);
        const char lrlp = optValue("Lrlp", fields), lrlh = optValue("Lrlh", fields);
        const char lrll = optValue("Lrll", fields), lrto = optValue("Lrto", fields);

        // Head lines.
        if (lrlp == '1' || lrlp == '3') fileLine(*out, "lp> [BEG /List:%s]", req.text.c_str());
        writeTitle(*out, req.begTitle);
        const std::string heading = headingText(req, fields);
        if (lrlh == '1' || lrlh == '3') fileLine(*out, "lh> [BEG %s ]\n", heading.c_str());

        // Comparisons.
        SnapTotals totals;
        if (crlp.empty()) {
            compareLists(totals, true, {}, {}, *out, layout, req, fields);
        } else {
            for (size_t k = 0; k < crlp.size(); ++k) {
                const std::string& prevKey = k < crls.size() ? crls[k] : crlp[k];
                compareLists(totals, k == 0, crlp[k], prevKey, *out, layout, req, fields);
            }
        }

        // Tail lines.
        if (lrll == '2' || lrll == '3') fileLine(*out, "%s", snapHeadings(fields, layout).c_str());
        if (lrlh == '2' || lrlh == '3') fileLine(*out, "lh> [END %s ]\n", heading.c_str());
        const bool another = i + 1 < listRequests.size() && !outFiles.multipleFileMode;
        if (lrto != '0' || !req.endTitle.empty() || lrlp == '2' || lrlp == '3' || another) fileLine(*out, "%s", "");

        // Totals.
        if (lrto != '0') {
            const bool prevRecords = !req.prevChange.empty() && req.prevChange[0] == '1';
            writeTotals(*out, totals, lrto == '1' && !prevRecords);
        }

        // The closing title and the end of the request.
        writeTitle(*out, req.endTitle);
        if (lrlp == '2' || lrlp == '3') fileLine(*out, "lp> [END /List:%s]", req.text.c_str());
        os::flushAll();
    }
}

int runSSc(int, char**) {
    // Shared state.
    run.msgCount = 0;
    run.foundEntryCount = 0;
    global = GatherGlobals{};
    found = FoundState{};
    listRequests.clear();
    crcState.crcSizeClass = ' ';
    crcState.crcFraction = 0;
    // Memory, symbolics, configuration and options.
    setUpPools();
    buildSymbols(true);
    setupDefArgsAndParseSSc(parseListRequestsSsc);
    // Both snapshot files must be readable before anything is written.
    for (Opt o : {Opt::Ssnf, Opt::Sspf}) {
        os::InFile f;
        if (f.open(ov(o)) != 0)
            fatalMsg(110,
                     o == Opt::Ssnf ? "(/Ssnf:) fatal error opening '%s'\n" : "(/Sspf:) fatal error opening '%s'\n",
                     ov(o).c_str());
    }
    // Output files (exports checked first); the message mode is set at their end.
    checkExports(true);
    setUpOutputsSSc(int(listRequests.size()), letterSetValidator);
    openExports();
    // Banner and echo lines.
    versionBanner();
    int level = ovc(Opt::Ve) - '0';
    if (level >= 1) {
        echoLines("tolvan /Sscm", level);
        if (level > 3) {
            if (!symbols.envDefArgsSscm.empty())
                outLine("envVar tolvanDefArgsSscm:(%s)", symbols.envDefArgsSscm.c_str());
            else if (!symbols.defArgsSscmValue.empty())
                outLine("/$tolvanDefArgsSscm$/:(%s)", symbols.defArgsSscmValue.c_str());
        }
    }
    // Option dump.
    const std::string& dumpo = ov2(Opt::Dumpo);
    char letter = dumpo.empty() ? 'N' : dumpo[0];
    if (letter == 'Y') dumpSettingsSSc(true, false);
    os::flushAll();
    if (letter != 'N' && !(dumpo.size() > 2 && iequals(std::string_view(dumpo).substr(2), "/C"))) endRun(0);
    // The compares and the end banners.
    listProcessingSSc();
    finishChangeExport();
    writeEndBanners();
    os::flushAll();
    // Timing.
    timingLines(strf("Pt> total processing elapsed time:%4d seconds ", int(os::now() - run.startTime)));
    releasePools();
    return 0;
}

}  // namespace tolvan
