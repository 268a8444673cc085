// Record lines and totals of a report, the drive-space lines, and the
// message and free-space text of the grand totals.
#include "report/records.h"

#include <cstring>
#include <utility>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "options/field_settings.h"
#include "records/gather_state.h"
#include "report/formatters.h"
#include "search/content_search.h"

namespace tolvan {

namespace {

// Must stay as long as the nine characters entryUniqueMark returns, or the comparisons for mode 4
// would never see a mark as blank.
constexpr std::string_view kBlankMark = "         ";

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The entries of the found list in found-list order.
template <class F>
void forEachFound(F&& f) {
    // Passes i straight to at(), without the step through found().list that the duplicates report
    // takes. The callback gets a const entry, so a walk cannot change the list; a return inside
    // the callback skips just that entry.
    for (long i = 0; i < found().count; ++i) f(std::as_const(found().at(i)));
}

// The null test comes first because strcmp must not be given a null name. Callers also rely on it
// before they hand pName to topMarkerOf.
bool isDotName(const FileEntry& e) { return e.pName && std::strcmp(e.pName, ".") == 0; }

// "%.0f" of a byte count grouped by commaNum.
std::string groupedBytes(double v, int trip, int width) { return commaNum(strf("%.0f", v), trip, width); }

// Reads the used drives once per run.
void readDrives() {
    // The flag makes later calls return at once, so the drive lines and the grand totals show the
    // same figures. resetDriveData clears it to force a new reading, and the sums therefore start
    // from zero below.
    if (records().drivesRead) return;
    records().drivesRead = true;
    records().drives.clear();
    records().sumFree = records().sumUsed = records().sumTotal = 0;
    records().driveList.clear();
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (!global().driveUsed[static_cast<unsigned char>(c)]) continue;
        DriveRecord d;
        d.letter = c;
        // The drive number counts from 1, so A gives 1 and C gives 3.
        driveSpace(c - 'A' + 1, d.info);
        driveFsName(false, c, d.typeText);
        d.labelText = d.info.label.empty() ? std::string("(no label)") : strf("'%s'", d.info.label.c_str());
        records().sumFree += d.info.freeBytes;
        records().sumUsed += d.info.usedBytes;
        records().sumTotal += d.info.totalBytes;
        records().driveList += strf("%c: ", c);
        records().drives.push_back(std::move(d));
    }
    // Free-space text of the grand totals.
    records().driveText = records().driveTextCommas = "   **** MB/ **% Free";
    // The free-space text has room for one drive only. With no drive or with several, the starred
    // placeholder set above stays.
    if (records().drives.size() == 1) {
        const DriveInfo& i = records().drives.front().info;
        // A drive that reports a total of zero is shown as 0% free, and its freePct is not used.
        double pct = i.totalBytes == 0 ? 0.0 : i.freePct;
        records().driveText = freeSpaceText(i.freeBytes, pct, false);
        records().driveTextCommas = freeSpaceText(i.freeBytes, pct, true);
    }
}

// Megabyte form of the drive total lines of /Lrdi7.
std::string megabytes(double bytes, bool commas) {
    // From 100,000,000 bytes up the last six digits are cut off, which truncates: 123,999,999
    // becomes 123. Below that the value is divided and rounded to two decimals, so 12,345,678
    // becomes 12.35. The number is padded to ten columns before the M, which keeps FS, US and SZ
    // aligned.
    std::string inner;
    if (bytes >= 100000000.0) {
        std::string digits = strf("%.0f", bytes);
        digits.resize(digits.size() - 6);
        inner = commas ? commaNum(digits, 12, 7) : strf("%7s", digits.c_str());
    } else {
        inner = strf("%7.2f", bytes / 1000000.0);
    }
    return strf("%10sM", inner.c_str());
}

// Guards the division for the case where the drives add up to zero bytes.
double pctOf(double part, double total) { return total == 0 ? 0.0 : part / total * 100.0; }

// Prints up to three blocks chosen by value: lines by kind (1, 2, 4, 6), one combined line per
// drive (3, 4, 6, 7, and only with several drives) and a closing total line (3 to 7). Value 5 thus
// gives the total alone, and value 6 with several drives gives all three blocks.
void driveLines(os::OutStream& out, char value, bool commas, int trip, std::string_view miscFlags) {
    readDrives();
    const auto& drives = records().drives;
    // Leaving before the separator is written keeps lineWritten false, so the next record line
    // still gets its blank line.
    if (drives.empty()) return;
    // lineWritten is shared with both recordLine forms: whichever writes first puts one blank line
    // in front of the record block and the others skip it.
    if (!records().lineWritten) {
        fileLine(out, "%s", "");
        records().lineWritten = true;
    }
    bool several = drives.size() > 1;
    auto num = [&](double v) { return groupedBytes(v, trip, 18); };

    // Lines by kind.
    std::string kinds;
    // Each letter is one pass over all drives: F free, U used, S total size, A allocation unit.
    // Values 3, 5 and 7 leave the string empty and go straight to the later blocks.
    switch (value) {
    case '1': kinds = "F"; break;
    case '2': kinds = "U"; break;
    case '4': kinds = "FU"; break;
    case '6': kinds = "FUSA"; break;
    default: break;
    }
    for (char kind : kinds) {
        for (const DriveRecord& d : drives) {
            const DriveInfo& i = d.info;
            double fp = i.totalBytes == 0 ? 0.0 : i.freePct;
            double up = i.totalBytes == 0 ? 0.0 : i.usedPct;
            const char* t = d.typeText.c_str();
            const char* l = d.labelText.c_str();
            switch (kind) {
            case 'F':
                if (commas)
                    fileLine(out, "di>         FS drive %c:%18s bytes/%5.1f%% Free;%5s %s", d.letter,
                             num(i.freeBytes).c_str(), fp, t, l);
                else
                    fileLine(out, "di>         FS drive %c:%18.0f bytes/%5.1f%% Free;%5s %s", d.letter, i.freeBytes, fp,
                             t, l);
                break;
            case 'U':
                if (commas)
                    fileLine(out, "di>         US drive %c:%18s bytes/%5.1f%% Used;%5s %s", d.letter,
                             num(i.usedBytes).c_str(), up, t, l);
                else
                    fileLine(out, "di>         US drive %c:%18.0f bytes/%5.1f%% Used;%5s %s", d.letter, i.usedBytes, up,
                             t, l);
                break;
            case 'S':
                if (commas)
                    fileLine(out, "di>         SZ drive %c:%18s bytes;  %s;%5s %s", d.letter, num(i.totalBytes).c_str(),
                             i.serial.c_str(), t, l);
                else
                    fileLine(out, "di>         SZ drive %c:%18.0f bytes;  %s;%5s %s", d.letter, i.totalBytes,
                             i.serial.c_str(), t, l);
                break;
            default:
                if (commas)
                    fileLine(out, "di>         AS drive %c:%18s bytes;  %s;%5s %s", d.letter,
                             commaInt(i.unitSize, trip, 18).c_str(), i.serial.c_str(), t, l);
                else
                    fileLine(out, "di>         AS drive %c:%18.0ld bytes;  %s;%5s %s", d.letter, i.unitSize,
                             i.serial.c_str(), t, l);
                break;
            }
        }
        // Unit sizes are not added up, so kind A has no totals line. The percentage is the free
        // share of all drives together, not the mean of their percentages: 50 free of 100 and 0
        // free of 300 give 12.5%. It is the same on the FS, US and SZ lines.
        if (several && kind != 'A') {
            const char* name = kind == 'F' ? "FS" : kind == 'U' ? "US" : "SZ";
            double sum = kind == 'F' ? records().sumFree : kind == 'U' ? records().sumUsed : records().sumTotal;
            std::string pct = strf("%5.1f%% Free;", pctOf(records().sumFree, records().sumTotal));
            if (commas)
                fileLine(out, "DI>         %s totals :%18s bytes/%s", name, num(sum).c_str(), pct.c_str());
            else
                fileLine(out, "DI>         %s totals :%18.0f bytes/%s", name, sum, pct.c_str());
        }
        // Inside the kind loop, so values 4 and 6 get a blank line after every kind, while 1 and 2
        // get none.
        if (value >= '3') fileLine(out, "%s", "");
    }

    // One line per drive.
    if (several && (value == '3' || value == '4' || value == '6' || value == '7')) {
        for (const DriveRecord& d : drives) {
            const DriveInfo& i = d.info;
            std::string prefix = strf("%5s %c:", d.typeText.c_str(), d.letter);
            // The megabyte form has room for the drive label. The comma setting reaches only its
            // FS figure; US and SZ are printed plain.
            if (value == '7') {
                std::string pct = strf("%5.1f%%", i.totalBytes == 0 ? 0.0 : i.freePct);
                fileLine(out, "di>%s %s FS=%s(%s) US=%s SZ=%s", prefix.c_str(),
                         strf("%-13s", d.labelText.c_str()).c_str(), megabytes(i.freeBytes, commas).c_str(),
                         pct.c_str(), megabytes(i.usedBytes, false).c_str(), megabytes(i.totalBytes, false).c_str());
            } else if (commas) {
                fileLine(out, "di>%s FS=%18s  US=%18s  SZ=%18s", prefix.c_str(), num(i.freeBytes).c_str(),
                         num(i.usedBytes).c_str(), num(i.totalBytes).c_str());
            } else {
                fileLine(out, "di>%s FS=%18.0f  US=%18.0f  SZ=%18.0f", prefix.c_str(), i.freeBytes, i.usedBytes,
                         i.totalBytes);
            }
        }
    }

    // The total line.
    if (value >= '3' && value <= '7') {
        std::string prefix;
        std::string label(13, ' ');
        // With one drive the sums equal that drive's own figures, so the total line carries its
        // type, letter and label and the per-drive block above is skipped. With several, a general
        // prefix and 13 blanks hold the same columns.
        if (several) {
            prefix = "   Drvs:";
            // Value 5 prints no line per drive, so the letters that went into the sums are listed
            // here unless miscFlags contains L.
            if (value == '5' && !has(miscFlags, 'L')) fileLine(out, "DI>  Drvs= (%s)", records().driveList.c_str());
        } else {
            prefix = strf("%5s %c:", drives[0].typeText.c_str(), drives[0].letter);
            label = strf("%-13s", drives[0].labelText.c_str());
        }
        if (value == '7') {
            std::string pct = strf("%5.1f%%", pctOf(records().sumFree, records().sumTotal));
            fileLine(out, "DI>%s %s FS=%s(%s) US=%s SZ=%s", prefix.c_str(), label.c_str(),
                     megabytes(records().sumFree, commas).c_str(), pct.c_str(),
                     megabytes(records().sumUsed, false).c_str(), megabytes(records().sumTotal, false).c_str());
        } else if (commas) {
            fileLine(out, "DI>%s FS=%18s  US=%18s  SZ=%18s", prefix.c_str(), num(records().sumFree).c_str(),
                     num(records().sumUsed).c_str(), num(records().sumTotal).c_str());
        } else {
            fileLine(out, "DI>%s FS=%18.0f  US=%18.0f  SZ=%18.0f", prefix.c_str(), records().sumFree, records().sumUsed,
                     records().sumTotal);
        }
    }
}

}  // namespace

// Picks the form by size. Below 100,000,000 bytes it shows MB with two decimals; from there the
// last six digits are cut, so 5,400,000,000 gives 5400 MB; from 100,000,000,000 nine digits are
// cut and the unit becomes G, so 123,456,789,012 gives 123 GB. Cutting truncates and does not
// round.
std::string freeSpaceText(double bytes, double freePct, bool commas) {
    char unit = 'M';
    std::string num;
    if (bytes >= 100000000.0) {
        std::string digits = strf("%.0f", bytes);
        size_t cut = 6;
        if (bytes >= 100000000000.0) {
            cut = 9;
            unit = 'G';
        }
        digits.resize(digits.size() - cut);
        num = commas ? commaNum(digits, 12, 7) : strf("%7s", digits.c_str());
    } else {
        num = strf("%7.2f", bytes / 1000000.0);
    }
    return strf("%s %cB/%3.0f%% Free", num.c_str(), unit, freePct);
}

// Only the flag and the drive records are cleared here. The sums, letters and texts keep their old
// values until the next readDrives rebuilds them, so go through msgsDriveText or driveLines and
// don't read them directly after a reset.
void resetDriveData() {
    records().drivesRead = false;
    records().drives.clear();
}

// Marks lie in one buffer at ten characters per entry, nine of which are returned, and refNum
// counts from 1: refNum 3 starts at offset 20. No buffer or a number out of range gives an empty
// view. The view points into the buffer and must not outlive it.
std::string_view entryUniqueMark(const FileEntry& e) {
    long ref = e.refNum;
    if (!found().Uq || ref < 1 || ref > found().count) return {};
    return std::string_view(found().Uq + (ref - 1) * 10, 9);
}

// The order of the tests matters: isDotName rejects a null name before topMarkerOf sees it.
bool topLevelDotListed(const FileEntry& e, bool topLevelListed) {
    return isDotName(e) && topMarkerOf(e.pName) != 0 && topLevelListed;
}

// Counts into a local ReportTotals and stores it whole at the end, so a repeated call replaces the
// old totals and does not add to them. writeRecords prints what is stored here, so this has to run
// first. Mode 4 limits the count to entries with a non-blank unique mark. The return value is
// directories plus files.
long countTotals(int mode, bool topLevelListed) {
    ReportTotals t;
    forEachFound([&](const FileEntry& e) {
        if (mode == 4) {
            std::string_view mark = entryUniqueMark(e);
            if (mark.empty() || mark == kBlankMark) return;
        }
        // Dot entries with marker 0 or 1 count as zzDirs. Marker 0 always stops there; the others
        // go on into the ordinary counts when topLevelListed is set, so an entry with marker 1 can
        // be counted in both places.
        if (isDotName(e)) {
            int marker = topMarkerOf(e.pName);
            if (marker == 0 || marker == 1) ++t.zzDirs;
            if (marker == 0 || !topLevelListed) return;
        }
        uint32_t a = e.attributes;
        bool dir = (a & 0x10) != 0;
        // One test for hidden or system, so an entry with both bits adds one to the hs count but
        // one each to hidden and system below.
        bool hs = (a & 0x06) != 0;
        bool tr = e.traverse != '-';
        if (dir) {
            ++t.dirs;
            if (hs) ++t.hsDirs;
            if (tr) ++t.trDirs;
        } else {
            ++t.files;
            if (hs) ++t.hsFiles;
            if (tr) ++t.trFiles;
        }
        if (a & 0x20) ++t.archive;
        if (a == 0) ++t.allClear;
        if (a & 0x02) ++t.hidden;
        if (a & 0x01) ++t.readOnly;
        if (a & 0x04) ++t.system;
        // 0x37 joins the five bits 0x01, 0x02, 0x04, 0x10 and 0x20 tested above; whatever remains
        // counts here, once per entry. Attributes 0x0820 therefore add one to archive and one
        // here.
        if (a & ~uint32_t(0x37)) ++t.otherBits;
        long ea = e.eaSize;
        if (ea > 0) {
            ++t.nonZeroEa;
            t.eaSizes += double(ea);
        }
        t.fileSizes += e.size;
        const char* d = e.pDirName;
        if (d && d[0] != '\\') {
            char u = upperAscii(d[0]);
            if (u >= 'A' && u <= 'Z') t.drivesSeen[u - 'A'] = true;
        }
    });
    t.entries = t.dirs + t.files;
    t.totalSizes = SizeSum(t.eaSizes) + t.fileSizes;
    records().totals = t;
    return t.entries;
}

// Kind 1 prints the value as a whole long and always groups with 9; other kinds print it as a
// double and group with form.trip. The number is padded to form.width before commaNum gets it.
// Label and suffix are written by explicit length because a string_view need not end in a null.
void recordLine(os::OutStream& out, std::string_view label, std::string_view suffix, int kind, NumberForm form,
                double value) {
    const int width = form.width;
    std::string num = kind == 1 ? strf("%*ld", width, long(value)) : strf("%*.0f", width, value);
    if (form.commas) num = commaNum(num, kind == 1 ? 9 : form.trip, width);
    if (!records().lineWritten) {
        fileLine(out, "%s", "");
        records().lineWritten = true;
    }
    fileLine(out, "%.*s%s%.*s", int(label.size()), label.data(), num.c_str(), int(suffix.size()), suffix.data());
}

// Takes its digits from decimalText, so a SizeSum does not pass through double, which holds whole
// numbers exactly only up to 2 to the power 53.
void recordLine(os::OutStream& out, std::string_view label, std::string_view suffix, NumberForm form, SizeSum value) {
    std::string num = strf("%*s", form.width, decimalText(value).c_str());
    if (form.commas) num = commaNum(num, form.trip, form.width);
    if (!records().lineWritten) {
        fileLine(out, "%s", "");
        records().lineWritten = true;
    }
    fileLine(out, "%.*s%s%.*s", int(label.size()), label.data(), num.c_str(), int(suffix.size()), suffix.data());
}

// Writes the record lines in a fixed order, each switched by its own option value looked up in
// fields. It reads the totals left by countTotals and takes mode only to filter the zz list, so
// both calls need the same mode for list and count to agree. Clearing lineWritten at the start
// gives every report its own separator line.
void writeRecords(os::OutStream& out, std::string_view miscFlags, int mode, const std::string& fields, char commasChar,
                  int recordTrip) {
    records().lineWritten = false;
    const ReportTotals& t = records().totals;
    bool commas = commasChar != '0';
    auto v = [&](const char* name) { return optValue(name, fields); };
    const NumberForm form{commas, recordTrip, 18};
    auto count = [&](const char* label, double value) { recordLine(out, label, "", 1, form, value); };
    auto bytes = [&](const char* label, double value) { recordLine(out, label, " bytes", 2, form, value); };

    char ms = v("Lrms");
    // Value 1 reports messages only when there are some; value 2 prints the line even for a count
    // of zero.
    if ((ms == '1' && run().msgCount != 0) || ms == '2')
        recordLine(out, "ms>  warning/err  msgs:", run().msgCount != 0 ? " *** WARNINGS/ERRS ***" : "", 1, form,
                   run().msgCount.load());

    char zz = v("Lrzz");
    if (zz == '2') {
        long n = 0;
        // Repeats the marker and mode 4 tests of countTotals, so over an unchanged list the last
        // number printed equals the zzDirs count below. Change the two together.
        forEachFound([&](const FileEntry& e) {
            if (!isDotName(e)) return;
            int marker = topMarkerOf(e.pName);
            if (marker != 0 && marker != 1) return;
            if (mode == 4) {
                std::string_view mark = entryUniqueMark(e);
                if (mark.empty() || mark == kBlankMark) return;
            }
            // The blank line is held back until an entry qualifies; setting lineWritten then stops
            // the count line from adding another.
            if (n == 0) {
                fileLine(out, "%s", "");
                records().lineWritten = true;
            }
            ++n;
            fileLine(out, "zz>#%5ld %s%s", n, e.pDirName ? e.pDirName : "", e.pName);
        });
    }
    if (zz == '1' || zz == '2') {
        count("zz>             zzDirs:", t.zzDirs);
        if (zz == '2') fileLine(out, "%s", "");
    }

    char he = v("Lrhe");
    if (he == '1' || he == '2') count("he>    hid/Sys    Dirs:", t.hsDirs);
    // Value 2 adds the file and combined lines to the directory line that 1 prints alone; Lrtr
    // works the same way.
    if (he == '2') {
        count("he>    hid/Sys   Files:", t.hsFiles);
        count("he>    hid/Sys Entries:", t.hsDirs + t.hsFiles);
    }
    char tr = v("Lrtr");
    if (tr == '1' || tr == '2') count("tr>  hid/SysTr    Dirs:", t.trDirs);
    if (tr == '2') {
        count("tr>  hid/SysTr   Files:", t.trFiles);
        count("tr>  hid/SysTr Entries:", t.trDirs + t.trFiles);
    }

    char ns = v("Lrns");
    bool searched = !ov(Opt::Sch).empty();
    // Values 1 and 3 depend on a search string being set, while 2 and 4 print regardless. The
    // sifted bytes need 3 or 4, so 3 with a search gives both lines.
    if (ns == '2' || ns == '4' || ((ns == '1' || ns == '3') && searched))
        count("ns>   entries Searched:", double(searchState().schFilesSearched));
    if (ns == '4' || (ns == '3' && searched)) bytes("ns> bytes Sift4Sch Str:", searchState().schBytesSifted);

    if (v("Lref") == '1') count("ef>  non 0 EasizeFiles:", t.nonZeroEa);
    if (v("Lrab") == '1') count("ab>  archiveBitEntries:", t.archive);
    if (v("Lrhb") == '1') count("hb>      hidBitEntries:", t.hidden);
    if (v("Lrrb") == '1') count("rb>       roBitEntries:", t.readOnly);
    if (v("Lrsb") == '1') count("sb>      sysBitEntries:", t.system);
    if (v("Lrcb") == '1') count("cb>   allClrBitEntries:", t.allClear);

    char zb = v("Lrzb");
    if (zb == '1' || zb == '3') {
        static const char* const kUnusedBitLabels[] = {
            "zb>        tBitEntries:", "zb>        cBitEntries:", "zb>        oBitEntries:", "zb>        eBitEntries:",
            "zb>        vBitEntries:", "zb>        lBitEntries:", "zb>        pBitEntries:", "zb>        nBitEntries:"};
        // Value 3 prints these eight labels with a fixed zero, because countTotals keeps one
        // common count for the bits outside 0x37. Value 1 leaves them out and prints the two lines
        // below only when that count is not zero.
        if (zb == '3')
            for (const char* label : kUnusedBitLabels) count(label, 0);
        if (zb == '3' || t.otherBits != 0) {
            count("zb>        #BitEntries:", t.otherBits);
            count("zb> totFilesWspecAttrs:", t.otherBits);
        }
    } else if (zb == '2') {
        count("zb> totFilesWspecAttrs:", t.otherBits);
    }

    if (v("Lrnd") == '1') count("nd>     NumDirectories:", t.dirs);
    if (v("Lrnf") == '1') count("nf>           NumFiles:", t.files);
    if (v("Lrne") == '1') count("ne>         NumEntries:", t.entries);
    if (v("Lrse") == '1') bytes("se>         SumEasizes:", t.eaSizes);
    // Selects the SizeSum form of recordLine for the file and total sizes; the extended-attribute
    // sum is a double and goes through bytes.
    auto sum = [&](const char* label, SizeSum value) { recordLine(out, label, " bytes", form, value); };
    if (v("Lrsf") == '1') sum("sf>       SumFileSizes:", t.fileSizes);
    if (v("Lrts") == '1') sum("ts>         TotalSizes:", t.totalSizes);

    char di = v("Lrdi");
    if (di >= '1' && di <= '7') driveLines(out, di, commas, recordTrip, miscFlags);

    char ve = ovc(Opt::Ve);
    // Anything but a digit counts as level 0. The thresholds add up: 6 prints the four maximum
    // lengths, 8 prints them and the names that reached them.
    int level = (ve >= '0' && ve <= '9') ? ve - '0' : 0;
    if (level >= 6) {
        fileLine(out, "Ve>   max dir Level   :%18d ", global().maxLevelSeen);
        fileLine(out, "Ve>   max dir name len:%18d ", global().maxDirLen);
        fileLine(out, "Ve>   max fileName len:%18d ", global().maxNameLen);
        fileLine(out, "Ve>   max fileSpec len:%18d ", global().maxPathLen);
    }
    if (level >= 8) {
        fileLine(out, "Ve>  max dir LevelPath:(%3d) %s\n", global().maxLevelSeen, global().maxLevelPath.c_str());
        fileLine(out, "Ve>  max dir name  is :(%3d) %s\n", global().maxDirLen, global().maxDirText.c_str());
        fileLine(out, "Ve>  max fileName  is :(%3d) %s\n", global().maxNameLen, global().maxNameText.c_str());
        fileLine(out, "Ve>  max fileSpec  is :(%3d) %s\n", global().maxPathLen, global().maxPathText.c_str());
    }
}

// readDrives has to come first because it sets both free-space texts. With three messages the
// result starts with ;(msgs: 3), without messages with a bare semicolon.
std::string msgsDriveText(bool commas) {
    readDrives();
    std::string text = run().msgCount != 0 ? strf(";(msgs:%2d)", run().msgCount.load()) : std::string(";");
    return text + (commas ? records().driveTextCommas : records().driveText);
}

// Looks for the code followed by a closing bracket, starting at the fifth character so the first
// four cannot match. The result is what follows the bracket minus the last two characters: code 07
// and the line abcd07]xyz-- give xyz. The first matching line wins, and no match gives an empty
// string.
std::string reqPathText(std::string_view reqCode) {
    std::string key = std::string(reqCode) + "]";
    for (const std::string& line : global().shorthandList) {
        if (line.size() <= 4) continue;
        size_t at = line.find(key, 4);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + key.size());
        if (rest.size() >= 2)
            rest.resize(rest.size() - 2);
        else
            rest.clear();
        return rest;
    }
    return {};
}

// Builds the bracketed request number in base 62, right-aligned in three columns: request 7 with
// square brackets gives [  7], and with the text abc and merge sign + it gives [  7+abc]. Flag H
// in miscFlags turns the label off altogether.
std::string reqLabel(const ListContext& ctx, std::string_view text, long requestNumber) {
    if (has(ctx.miscFlags, 'H')) return {};
    std::string n = toBase62(requestNumber);
    if (text.empty()) return strf("%c%3s%c", ctx.openBracket, n.c_str(), ctx.closeBracket);
    return strf("%c%3s%c%.*s%c", ctx.openBracket, n.c_str(), ctx.mergeSign, int(text.size()), text.data(),
                ctx.closeBracket);
}

}  // namespace tolvan
