/*
 * Writes the possible-duplicates report by walking the found list once and comparing neighbours,
 * so equal files form a group only where the list order has already put them side by side.
 * writePossibleDups finds the runs and prints the frame around them; writeGroup prints one run and
 * adds to the DupTotals that the closing totals read, so the last run must be written before those
 * are formatted. dupHint and dupHeadingWord have to agree on the width of the hint column.
 */
#include "report/possible_dups.h"

#include <string_view>

#include "base/messages.h"
#include "base/text.h"
#include "options/field_settings.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "report/entry_line.h"
#include "report/formatters.h"

namespace tolvan {

namespace {

struct DupTotals {
    long groups = 0;
    long entries = 0;
    SizeSum savedBytes = 0;
    long lineNumber = 0;
};

// Keeps the last d characters of a four-character code: width 2 turns 000A into <0A>. The clamp
// stops 4 - d from going below zero, a start position substr would reject.
std::string dupHint(const FileEntry& e, char hintType) {
    std::string code = shortHandCode(e);
    size_t d = hintType == '8' ? 4 : size_t(std::clamp(global().reqCodeWidth, 0, 4));
    return "<" + code.substr(4 - d) + ">";
}

// Pads the word to the width of the bracketed hint, d + 2, so d = 4 gives six columns. Below 3 the
// bare four-letter word stays.
std::string dupHeadingWord(char hintType) {
    if (hintType == '0') return "";
    if (hintType == '8') return strf("hint%*s", 2, "");
    int d = global().reqCodeWidth;
    return d >= 3 ? "hint" + std::string(size_t(d - 2), ' ') : "hint";
}

void writeGroup(os::OutStream& out, const std::string& fields, ListContext& ctx, long from, long to, DupTotals& t) {
    t.entries += to - from + 1;
    for (long k = from; k <= to; ++k) {
        const FileEntry& e = found().at(found().list[k]);
        EntryLineInput in;
        in.entryNumber = ++t.lineNumber;
        in.fields = &fields;
        in.entry = &e;
        in.uniqueMark = "";
        in.hintOn = ctx.hintType != '0';
        std::string hint = in.hintOn ? dupHint(e, ctx.hintType) : std::string();
        in.hintText = hint;
        in.dirSummaries = false;
        in.sizeTrip = ctx.sizeTrip;
        in.layout = ctx.layout;
        std::string line = entryLine(in);
        if (k == from) {
            fileLine(out, "%s %s", "PosDups?:", line.c_str());
        } else {
            // Savings leave out the first file of the group: three files of 500 bytes add 1000.
            fileLine(out, "%*s %s", 9, "", line.c_str());
            t.savedBytes += e.size;
        }
    }
}

std::string totalText(SizeSum value, bool commas) {
    if (commas) return commaNum(decimalText(value), 15, 13);
    return strf("%13s", decimalText(value).c_str());
}

}  // namespace

void writePossibleDups(os::OutStream& out, const std::string& fields, const std::string& label, ListContext& ctx) {
    fileLine(out, "%s", "*start Possible dups with non-zero fileSize*");
    if (optValue("Lrsl", fields) == '1')
        for (const std::string& line : global().shorthandList) fileLine(out, "%s", line.c_str());
    char lrlh = optValue("Lrlh", fields);
    char lrll = optValue("Lrll", fields);
    if (lrlh == '1' || lrlh == '3') fileLine(out, "lh> [BEG %s ]\n", label.c_str());
    std::string hintWord = dupHeadingWord(ctx.hintType);
    auto heading = [&]() { fileLine(out, "%*s %s", 9, "", headingLine(fields, hintWord, ctx.layout).c_str()); };
    if (lrll == '1' || lrll == '3') heading();

    // Runs of neighbours with the same non-zero size and file CRC.
    DupTotals t;
    long n = found().count;
    long groupStart = -1;
    auto sameNonZero = [&](long a, long b) {
        const FileEntry& ea = found().at(found().list[a]);
        const FileEntry& eb = found().at(found().list[b]);
        return ea.size != 0 && ea.size == eb.size && ea.fileCrcCode == eb.fileCrcCode && ea.fileCrc == eb.fileCrc;
    };
    for (long k = 1; k < n; ++k) {
        if (sameNonZero(k - 1, k)) {
            // The first match also takes in the earlier neighbour. Sizes 5 5 5 7 with equal CRCs
            // give the run 0 to 2, closed at k = 3.
            if (groupStart < 0) {
                groupStart = k - 1;
                ++t.groups;
            }
        } else if (groupStart >= 0) {
            writeGroup(out, fields, ctx, groupStart, k - 1, t);
            groupStart = -1;
        }
    }
    // A run that reaches the end of the list meets no mismatch in the loop and is still open here.
    if (groupStart >= 0) writeGroup(out, fields, ctx, groupStart, n - 1, t);

    if (lrll == '2' || lrll == '3') heading();
    if (lrlh == '2' || lrlh == '3') fileLine(out, "\nlh> [END %s]\n", label.c_str());

    bool commas = ctx.commas == '1';
    std::string groups = commas ? commaInt(t.groups, 15, 13) : strf("%13.0f", double(t.groups));
    // One entry per group is kept: groups of three and two files give 5 - 2 = 3.
    std::string entries =
        commas ? commaInt(t.entries - t.groups, 15, 13) : strf("%13.0f", double(t.entries - t.groups));
    std::string bytes = totalText(t.savedBytes, commas);
    fileLine(out, "%s", "\n*end Possible dups ");
    fileLine(out, "*total  duplicate   groups:%s", groups.c_str());
    fileLine(out, "*Potential Savings   bytes:%s approx bytes", bytes.c_str());
    fileLine(out, "*Potential Savings Entries:%s", entries.c_str());
}

}  // namespace tolvan
