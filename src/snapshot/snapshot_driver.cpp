// The snapshot-compare run: the same set-up as a normal run with the
// snapshot option table (memory, symbolics, configuration, options), the
// probe of both snapshot files, the output files of /Of:, the version
// banner, the echo lines and the option dump; then every /List: request
// compares the selected request lists of both files, and the run ends with
// the end banners and the timing lines. There is no gathering and no
// monitor in this mode.
#include "snapshot/snapshot_driver.h"

#include <algorithm>
#include <memory>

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
#include "export/html_page.h"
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
std::string signedTotal(SizeDelta v) { return signedGrouped(v, 15); }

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

// The /Html: page of a request: every entry of both lists under its full
// path, sized by the newer list (a deleted entry by its old size) and
// flagged by what the comparison reported of it.
class ChangePage {
  public:
    CompareSink sink() {
        return [this](const CompareSeen& s) { add(s); };
    }
    void add(const CompareSeen& s) {
        const size_t tag = size_t(s.file->tagColumn);
        std::string_view line = s.line.text;
        std::string_view rel = tag + 7 < line.size() ? line.substr(tag + 7) : std::string_view();
        while (rel.ends_with(' ')) rel.remove_suffix(1);
        std::string prefix;
        if (s.kind == DeltaKind::Deleted && !newBase_.empty()) {
            // Where the newer list would have it: its base and branch.
            prefix = newBase_;
            rel.remove_prefix(std::min(s.branch, rel.size()));
        } else {
            prefix = snapBasePath(*s.file, line);
            if (s.kind != DeltaKind::Deleted)
                newBase_ = prefix + std::string(rel.substr(0, std::min(s.branch, rel.size())));
        }
        std::string path = prefix + std::string(rel);
        if (path.ends_with("\\.\\")) path.resize(path.size() - 2);
        html::EntryFacts f;
        f.dir = line.size() > 31 && line[31] == 'd';
        f.size = double(s.line.size);
        f.when = html::secondsOf(field(line, 0, 18));
        f.attrs = std::string(field(line, 30, 44));
        std::string crc = trimSpaces('B', field(line, 81, 88));
        if (crc.size() == 8) f.crc = crc;
        if (s.kind == DeltaKind::Added) f.change |= html::kAdded;
        if (s.kind == DeltaKind::Deleted) f.change |= html::kDeleted;
        for (char c : s.change) {
            if (c == 'S')
                f.change |= html::kSize;
            else if (c == 'D')
                f.change |= html::kDate;
            else if (c == 'A')
                f.change |= html::kAttr;
            else if (c == 'C')
                f.change |= html::kCrc;
            else if (c != ' ')
                f.change |= html::kOther;
        }
        if (s.reported) {
            f.change |= html::kReported;
            f.delta = double(s.delta);
        }
        // "C:\a\sub\" is the directory entry sub in C:\a\.
        std::string_view whole = path;
        if (whole.ends_with('\\')) whole.remove_suffix(1);
        size_t cut = whole.rfind('\\');
        if (cut == std::string_view::npos) return;
        tree_.add(whole.substr(0, cut + 1), whole.substr(cut + 1), f);
    }
    const html::PageTree& tree() const { return tree_; }

  private:
    static std::string_view field(std::string_view line, size_t from, size_t to) {
        if (from >= line.size()) return {};
        return line.substr(from, to - from + 1);
    }
    html::PageTree tree_;
    std::string newBase_;
};

// Writes the page with the request's to> lines; a file that cannot be
// written ends the run with TOLVAN175.
void writeChangePage(const html::PageTree& tree, const SnapTotals& totals, const ListRequest& req) {
    std::unique_ptr<os::OutStream> mem = os::OutStream::memory();
    const bool prevRecords = !req.prevChange.empty() && req.prevChange[0] == '1';
    writeTotals(*mem, totals, !prevRecords);
    std::vector<std::string> lines;
    std::string_view text = mem->text();
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        if (end > from) lines.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    const std::string& file = ov(Opt::Html);
    std::string title = "tolvan /Sscm: " + ov(Opt::Ssnf) + " against " + ov(Opt::Sspf);
    std::string error;
    if (!html::writePage(file, tree.json("changes", title, lines), error))
        fatalMsg(175, "(/Html:) the page '%s' %s\n", file.c_str(), error.c_str());
}

}  // namespace

void listProcessingSSc(Run& run) {
    const OptionValues& opts = run.optionValues.get();
    const std::vector<std::string>& crlp = run.optLists.get().crlp;
    const std::vector<std::string>& crls = run.optLists.get().crls;
    const std::vector<ListRequest>& requests = run.listRequests.get();
    for (size_t i = 0; i < requests.size(); ++i) {
        const ListRequest& req = requests[i];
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
        // The /Html: page shows the first request.
        std::unique_ptr<ChangePage> page;
        CompareSink sink;
        if (i == 0 && !opts.of(Opt::Html).empty()) {
            page = std::make_unique<ChangePage>();
            sink = page->sink();
        }
        const CompareSink* pageSink = page ? &sink : nullptr;
        if (crlp.empty()) {
            compareLists({.request = req, .fields = fields, .layout = layout, .sink = pageSink}, totals, *out);
        } else {
            for (size_t k = 0; k < crlp.size(); ++k) {
                const std::string& prevKey = k < crls.size() ? crls[k] : crlp[k];
                compareLists({.request = req,
                              .fields = fields,
                              .layout = layout,
                              .newKey = crlp[k],
                              .prevKey = prevKey,
                              .first = k == 0,
                              .sink = pageSink},
                             totals, *out);
            }
        }

        // Tail lines.
        if (lrll == '2' || lrll == '3') fileLine(*out, "%s", snapHeadings(fields, layout).c_str());
        if (lrlh == '2' || lrlh == '3') fileLine(*out, "lh> [END %s ]\n", heading.c_str());
        const bool another = i + 1 < requests.size() && !run.outFiles.get().multipleFileMode;
        if (lrto != '0' || !req.endTitle.empty() || lrlp == '2' || lrlp == '3' || another) fileLine(*out, "%s", "");

        // Totals.
        if (lrto != '0') {
            const bool prevRecords = !req.prevChange.empty() && req.prevChange[0] == '1';
            writeTotals(*out, totals, lrto == '1' && !prevRecords);
        }

        if (page) writeChangePage(page->tree(), totals, req);

        // The closing title and the end of the request.
        writeTitle(*out, req.endTitle);
        if (lrlp == '2' || lrlp == '3') fileLine(*out, "lp> [END /List:%s]", req.text.c_str());
        os::flushAll();
    }
}

int runSSc(Run& run, int, char**) {
    RunState& state = run.run.get();
    const OptionValues& opts = run.optionValues.get();
    // Shared state.
    state.msgCount = 0;
    state.foundEntryCount = 0;
    run.gathering.get() = GatherGlobals{};
    run.found.get() = FoundState{};
    run.listRequests.get().clear();
    CrcState& crc = run.crcState.get();
    crc.crcSizeClass = ' ';
    crc.crcFraction = 0;
    // Memory, symbolics, configuration and options.
    setUpPools();
    buildSymbols(true);
    setupDefArgsAndParseSSc(parseListRequestsSsc);
    // Both snapshot files must be readable before anything is written.
    for (Opt o : {Opt::Ssnf, Opt::Sspf}) {
        os::InFile f;
        if (f.open(opts.of(o)) != 0)
            fatalMsg(110,
                     o == Opt::Ssnf ? "(/Ssnf:) fatal error opening '%s'\n" : "(/Sspf:) fatal error opening '%s'\n",
                     opts.of(o).c_str());
    }
    // Output files (exports checked first); the message mode is set at their end.
    checkExports(true);
    setUpOutputsSSc(int(run.listRequests.get().size()), letterSetValidator);
    openExports();
    // Banner and echo lines.
    versionBanner();
    int level = opts.letter(Opt::Ve) - '0';
    if (level >= 1) {
        echoLines("tolvan /Sscm", level);
        if (level > 3) {
            const SymbolState& syms = run.symbols.get();
            if (!syms.envDefArgsSscm.empty())
                outLine("envVar tolvanDefArgsSscm:(%s)", syms.envDefArgsSscm.c_str());
            else if (!syms.reserved.defArgsSscm.empty())
                outLine("/$tolvanDefArgsSscm$/:(%s)", syms.reserved.defArgsSscm.c_str());
        }
    }
    // Option dump.
    const std::string& dumpo = opts.processed(Opt::Dumpo);
    char letter = dumpo.empty() ? 'N' : dumpo[0];
    if (letter == 'Y') dumpSettingsSSc(true, false);
    os::flushAll();
    if (letter != 'N' && !(dumpo.size() > 2 && iequals(std::string_view(dumpo).substr(2), "/C"))) endRun(0);
    // The compares and the end banners.
    listProcessingSSc(run);
    finishChangeExport();
    writeEndBanners();
    os::flushAll();
    // Timing.
    timingLines(strf("Pt> total processing elapsed time:%4d seconds ", int(os::now() - state.startTime)));
    releasePools();
    return 0;
}

}  // namespace tolvan
