// Record lines at the end of a report: totals over the report's entries
// (counts of directories, files, attribute bits, hidden and system
// entries, EA and file sizes, zzDirs), drive space lines, the run maxima,
// and the small texts that the summaries and the "NO entries" line use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drives/drives.h"
#include "os/os.h"
#include "records/found_list.h"
#include "report/formatters.h"
#include "records/list_context.h"
#include "base/run.h"

namespace tolvan {

// Totals of one report, recomputed by countTotals.
struct ReportTotals {
    long dirs = 0, files = 0, entries = 0;
    long archive = 0, allClear = 0, hidden = 0, readOnly = 0, system = 0, otherBits = 0;
    long hsDirs = 0, hsFiles = 0, trDirs = 0, trFiles = 0;
    long nonZeroEa = 0, zzDirs = 0;
    double eaSizes = 0;
    SizeSum fileSizes = 0, totalSizes = 0;
    bool drivesSeen[26] = {};
};

// One used drive, read once per run.
struct DriveRecord {
    char letter = 'C';
    DriveInfo info;
    std::string typeText;   // file-system name
    std::string labelText;  // "'%s'" or "(no label)"
};

// The record writer's own state: this report's totals, whether a record
// line was written yet, and the drive data of the run.
struct RecordState {
    ReportTotals totals;
    bool lineWritten = false;
    bool drivesRead = false;
    std::vector<DriveRecord> drives;
    double sumFree = 0, sumUsed = 0, sumTotal = 0;
    std::string driveList;                   // "C: D: "
    std::string driveText, driveTextCommas;  // free-space texts of msgsDriveText
};
// The run's RecordState (base/run.h).
inline RecordState& records() { return currentRun().records.get(); }

// Forgets the drive data so that the next use reads it again (tests).
void resetDriveData();

// True when a '.' entry is listed as the top-level one of its request.
bool topLevelDotListed(const FileEntry& e, bool topLevelListed);

// Computes records.totals over the found list (mode 4: only entries that
// carry a unique mark); returns the number of entries counted.
long countTotals(int mode, bool topLevelListed);
// Writes the record lines that the field settings ask for.
void writeRecords(os::OutStream& out, std::string_view miscFlags, int mode, const std::string& fields, char commas,
                  int recordTrip);
// How a record line's number is written: its width, and grouped with
// commas from the trip point on.
struct NumberForm {
    bool commas = false;
    int trip = 14;
    int width = 18;
};
// One record line: kind 1 counts, kind 2 byte sums.
void recordLine(os::OutStream& out, std::string_view label, std::string_view suffix, int kind, NumberForm form,
                double value);
// A record line of a byte sum, written whole however long.
void recordLine(os::OutStream& out, std::string_view label, std::string_view suffix, NumberForm form, SizeSum value);
// ";" or ";(msgs:%2d)" followed by the run's free-space text.
std::string msgsDriveText(bool commas);
// Free space of the single used drive in megabytes or gigabytes.
std::string freeSpaceText(double bytes, double freePct, bool commas);
// The search path that the short-hand list holds for a request code.
std::string reqPathText(std::string_view reqCode);
// "[  1-text]" style request label; empty with the H misc flag.
std::string reqLabel(const ListContext& ctx, std::string_view text, long requestNumber);

// The unique mark of an entry in the mark table, or empty without one.
std::string_view entryUniqueMark(const FileEntry& e);

}  // namespace tolvan
