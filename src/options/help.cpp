// The help listing and the /Dumpo: option listings, both generated from the
// option tables.
#include "options/help.h"

#include <algorithm>
#include <vector>

#include "base/messages.h"
#include "base/run_lines.h"
#include "base/run_state.h"
#include "base/text.h"
#include "options/options.h"

namespace tolvan {

namespace {

// Writes the option help, the short usage, the version and the option listings to the current
// output. The help and the listings walk the option table of the chosen mode, while the usage and
// the notes are fixed text. Help, usage and version end the run with status 0, but the settings
// listings return to their caller, so the run can go on after them. The extended help takes its
// texts from longHelp and breaks them with wrapText.
constexpr int kHelpIndent = 20;
// Counts the text alone: with the indent of 20 a wrapped line ends at column 78 at the latest.
constexpr int kHelpLineLength = 58;
constexpr size_t kMaxSortedRows = 500;

const char kNormalNotes[] =
    " **** Environment variables of interest: ****\n"
    "   tolvanTmp    ;used for scratch space for option /Ecrc:y if /Tdir: isn't set\n"
    "   tolvanDefArgs;used for your default options preferences\n"
    "   tolvanCfg    ;used for your powerful symbolic user definable strings\n"
    "   tolvanMem    ;used for general memory Limit in MegaBytes\n"
    "   tolvanSchMem ;used for /Sch:   memory Limit in MegaBytes\n"
    "   tolvanSymProcessing; '=Show' to show Symbolic processing\n"
    "\n"
    " **** default /Lxlo:QIXDTHAZBSCUPNLRFMY (Layout of horizontal fields)  ****\n"
    "desc:  sp ind ### dat tim  hs att esz ecr siz fcr  uq sch  fn  dl  rn fil '\\'\n"
    " opt: Lfq Lfi Lfx Lfd Lft Lfh Lfa Lfz Lfb Lfs Lfc Lfu Lfp Lfn Lfl Lfr Lff Lfm\n"
    "sets:  10  10  7   6   3   9   9   5   2   5   2   2   2   7   4   8   7   3\n";

const char kSnapshotNotes[] =
    "\n **** Environment variables of interest: ****\n"
    " tolvanDefArgsSscm  ;used for your default /Sscm options preferences\n"
    " tolvanCfg          ;used for your powerful symbolic user definable strings\n"
    " tolvanSymProcessing; '=Show' to show Symbolic processing\n";

// The opt row follows the layout letters in order, X over Lfx, D over Lfd and so on, so a change
// of one row means changing the others.
const char kSnapshotLayout[] =
    " **** default /Lxlo:XDTSPCZBAURNHFMY (Layout of horizontal fields)  ****\n"
    " desc: ### dat tim siz chg fcr esz ecr att  uq rn  fn   hs fil '\\'\n"
    "  opt: Lfx Lfd Lft Lfs Lfp Lfc Lfz Lfb Lfa Lfu Lfr Lfn Lfh Lff Lfm\n"
    " sets:  7   2   2   2   4   2   2   2   5   2   2   2   3   3   3\n";

// Blanks that pad `used` characters up to `width` (none when already wider).
std::string padTo(size_t used, size_t width) { return std::string(used < width ? width - used : 0, ' '); }

void helpRows(std::span<const OptionEntry> table, bool extended) {
    for (const auto& r : table) {
        // An empty name ends the table here; rows after it are not shown.
        if (r.optname[0] == '\0') break;
        if (r.isHeading()) {
            outLine("%s", extended ? longHelp(r) : r.shortHelp);
            continue;
        }
        std::string text = extended ? longHelp(r) : r.shortHelp;
        wrapText(kHelpIndent, kHelpLineLength, text);
        // The first line already has 20 columns before its text (one blank, 8 for the name, 11 for
        // the default), so its indent is removed and only the later lines keep theirs. The min
        // covers a text with nothing but blanks, where the search gives npos.
        if (extended) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        const std::string name = r.optname;
        const std::string deflt = r.defaultValue ? strf("[%s]", r.defaultValue) : std::string();
        // A name or default wider than its column gets no padding and pushes the text to the
        // right.
        outLine(" %s%s%s%s%s", name.c_str(), padTo(name.size(), 8).c_str(), deflt.c_str(),
                padTo(deflt.size(), 11).c_str(), text.c_str());
    }
}

// Does not return, which holds only because endRun ends the run; the show functions rely on the
// same.
[[noreturn]] void help(bool snapshotMode, bool extended) {
    outLine("$Help for tolvan 3.25");
    outLine(snapshotMode ? "usage follows: tolvan /Sscm [options]" : "usage follows: tolvan [options]");
    outLine("%s", "");
    outLine(" option   default    decription");
    helpRows(snapshotMode ? snapshotTable() : normalTable(), extended);
    if (snapshotMode) {
        outPrintf("%s", kSnapshotNotes);
        outPrintf("%s", kSnapshotLayout);
    } else {
        if (extended)
            outLine(" -----------------------------------------------------------------------------");
        else
            outLine("%s", "");
        outPrintf("%s", kNormalNotes);
    }
    endRun(0);
}

// Only an empty value or exactly "0" counts as off, so "N" or "00" is listed as set.
bool isSet(const std::string& v) { return !v.empty() && v != "0"; }

// Lists one table in one of two forms and orders. `sorted` is read only for the alphabetical order
// and must then hold row indexes of this same table. The combination of setOnly with help order
// prints no heading line; settings does not use it.
void dumpTable(std::span<const OptionEntry> table, bool brief, bool setOnly, bool alphaOrder,
               std::span<const int> sorted) {
    const char* form = brief ? "" : " [long form]";
    if (setOnly && alphaOrder)
        outLine("\nSET      options follow in (alpha order%s):", form);
    else if (!setOnly && !alphaOrder)
        outLine("\nSettable options follow in (help  order%s):", form);
    else if (alphaOrder)
        outLine("\nSettable options follow in (alpha order%s):", form);

    const size_t count = alphaOrder ? sorted.size() : table.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = alphaOrder ? static_cast<size_t>(sorted[i]) : i;
        // The cast turns a negative index into a huge one, so this one test rejects both kinds of
        // bad index.
        if (at >= table.size()) continue;
        const OptionEntry& r = table[at];
        // An empty name is skipped and does not end the loop as in helpRows: in alphabetical order
        // such a row comes first, and stopping there would leave the listing empty.
        if (r.optname[0] == '\0' || r.isHeading() || r.slot == Opt::None) continue;
        const std::string& v = ov(r.slot);
        if (setOnly && !isSet(v)) continue;
        if (brief)
            outPrintf("%s%s ", r.optname, v.c_str());
        else
            outLine("   %10s%s", r.optname, v.c_str());
    }
    outLine("%s", "");
}

// Row indexes of the table ordered by upper-case name, headings first.
std::vector<int> sortedRows(std::span<const OptionEntry> table) {
    if (table.size() > kMaxSortedRows) fatalMsg(125, "PLEASE report1a, should never happen");
    std::vector<std::string> keys;
    std::vector<int> index;
    for (size_t i = 0; i < table.size(); ++i) {
        // The character 0x04 is lower than '/' and '-', which puts headings before the option
        // names.
        keys.push_back(table[i].isHeading() ? std::string(1, '\x04') : toUpper(table[i].optname));
        index.push_back(static_cast<int>(i));
    }
    // Only the indexes move; keys stay at their table positions, hence keys[index[i]]. With keys
    // B, A, C the index goes from 0, 1, 2 to 1, 0, 2, and a second pass without an exchange ends
    // the loop.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (size_t i = 0; i + 1 < index.size(); ++i) {
            // The comparison must stay strict: equal keys, such as those of the headings, keep
            // their table order, and exchanging them would make the loop run forever.
            if (keys[index[i]] > keys[index[i + 1]]) {
                std::swap(index[i], index[i + 1]);
                exchanged = true;
            }
        }
    }
    return index;
}

// The set options come first in every case. Brief mode stops there and ignores sortedLong;
// otherwise all options follow twice, in brief form by name and then in long form in the order
// that sortedLong chooses.
void settings(std::span<const OptionEntry> table, bool briefMode, bool sortedLong) {
    const std::vector<int> sorted = sortedRows(table);
    dumpTable(table, true, true, true, sorted);
    if (briefMode) {
        outLine("%s", "");
        return;
    }
    dumpTable(table, true, false, true, sorted);
    dumpTable(table, false, false, sortedLong, sorted);
}

// Nothing ties this text to the option table, so an option that is renamed or changes its meaning
// must be updated here by hand.
const char kUsage[] =
    "Usage: tolvan [PATH...] [OPTION...]\n"
    "List directory trees with filters, totals, content search and CRC-32\n"
    "checksums, in reports that a later snapshot compare can read.\n"
    "\n"
    "A PATH is written in tolvan's own form: a drive letter, a colon and '\\'\n"
    "between components; C: is the host root /. Quote it for the shell:\n"
    "  tolvan 'C:\\usr\\share\\doc' /s /Wc:*.txt\n"
    "A host path that names an existing entry is taken too (/usr/share, demo/,\n"
    "../x), except where it reads as an option (/s; /home is /h, the help):\n"
    "write such a path in tolvan's form, or after --, which ends the options.\n"
    "\n"
    "Most used options:\n"
    "  /s             include all subdirectories\n"
    "  /Dir:PATH      a directory to list, as a PATH argument is\n"
    "  /Dir:@FILE     the directories listed in FILE, one a line (@- stdin)\n"
    "  /Wc:PATTERNS   name patterns, ';' between them ('/Wc:*.c;*.h')\n"
    "  /a:LETTERS     attributes that entries must have\n"
    "  /Srd:RANGE     range of last-write dates (-7: the last seven days)\n"
    "  /Srs:RANGE     range of file sizes (/Srs:1000,$)\n"
    "  /Sch:TEXT      only files that contain the text\n"
    "  /Xr1:SUFFIXES  exclude files with these suffixes\n"
    "  /o:ORDER       sort order (/o:-S largest first)\n"
    "  /Fcrc:y        compute the CRC-32 of every file\n"
    "  /Ecrc:y        compute the CRC-32 of every file's extended attributes\n"
    "  /List:...      one report of its own layout (several give several)\n"
    "  /b             bare listing: names only\n"
    "  /Of:FILE       write the reports to a file\n"
    "  /Pf1           show each entry as soon as it is found\n"
    "  --version, -V  show the version and the build stamp\n"
    "\n"
    "Compare two snapshots: tolvan /Sscm /Ssnf:NEW /Sspf:OLD ('tolvan /Sscm --help').\n"
    "\n"
    "Every option: 'tolvan /h'; each one explained: 'tolvan /hx'; a page at a\n"
    "time: 'tolvanm /h'; the manual: 'man tolvan'.\n";

const char kUsageSSc[] =
    "Usage: tolvan /Sscm /Ssnf:NEW /Sspf:OLD [OPTION...]\n"
    "Compare two snapshots made by tolvan with the same list request: list\n"
    "every added (+file), deleted (-file) and changed entry.\n"
    "\n"
    "A file is written in tolvan's own form ('C:\\home\\ann\\new.txt') or\n"
    "relative to the current directory. Quote it for the shell:\n"
    "  tolvan /Sscm '/Ssnf:C:\\snap\\new.txt' '/Sspf:C:\\snap\\old.txt'\n"
    "\n"
    "Most used options:\n"
    "  /Ssnf:FILE     the new snapshot\n"
    "  /Sspf:FILE     the previous snapshot\n"
    "  /Lrto1         add the totals of what changed\n"
    "  /Lxuff:LETTERS show only these changes (S size, C CRC, A attributes,\n"
    "                 Z EA size, B EA CRC, D date or time, K case of the name)\n"
    "  /Crlp:KEYS     the request lists to compare, by short-hand code\n"
    "  /Of:FILE       write the comparison to a file\n"
    "  --version, -V  show the version and the build stamp\n"
    "\n"
    "Every option: 'tolvan /Sscm /h'; each one explained: 'tolvan /Sscm /hx';\n"
    "a page at a time: 'tolvanm /Sscm /h'; the manual: 'man tolvan'.\n";

}  // namespace

void showUsage(bool snapshotMode) {
    outPrintf("%s", snapshotMode ? kUsageSSc : kUsage);
    endRun(0);
}

void showVersion() {
    outLine("tolvan %s", kVersion);
    outLine("build %s", buildStamp());
    endRun(0);
}

void showHelp(bool extended) { help(false, extended); }
void showHelpSSc(bool extended) { help(true, extended); }

// A text that fits is left exactly as it is, without indent or final newline; a longer one gets
// the indent on each line and a newline after each, the last included. With indent 2 and length
// 10, "alpha beta gamma" becomes "  alpha" and "  beta gamma". A length below 1 returns at once,
// since a window of no characters would never advance.
void wrapText(int indent, int lineLength, std::string& text) {
    if (lineLength < 1 || text.size() <= static_cast<size_t>(lineLength)) return;
    const size_t len = static_cast<size_t>(lineLength);
    const std::string pad(indent > 0 ? static_cast<size_t>(indent) : 0, ' ');
    std::string result;
    // This view points into text, so text may be replaced only after the last use of rest.
    std::string_view rest(text);
    while (rest.size() > len) {
        std::string_view piece = rest.substr(0, len);
        const size_t cut = piece.find_last_of(" ,");
        // Without a break point, or with one in the last place of the window, the whole window is
        // taken. Each round removes between 1 and len characters, so the loop ends and something
        // is left for the last line.
        if (cut == std::string_view::npos || cut == len - 1) {
            rest.remove_prefix(len);
        } else {
            piece = piece.substr(0, cut);
            rest.remove_prefix(cut + 1);
        }
        result += pad;
        result += piece;
        result += '\n';
    }
    result += pad;
    result += rest;
    result += '\n';
    text = std::move(result);
}

void dumpSettings(bool briefMode, bool sortedLong) { settings(normalTable(), briefMode, sortedLong); }
void dumpSettingsSSc(bool briefMode, bool sortedLong) { settings(snapshotTable(), briefMode, sortedLong); }

}  // namespace tolvan
