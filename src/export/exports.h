// The exports of a run for other programs: ncdu's JSON export (/Oxn:),
// JSON Lines (/Oxj:) and NUL-separated host paths (/Ox0:) of the admitted
// entries, and JSON Lines of the changes of a snapshot compare (/Oxj: in
// that mode). Each goes to a file (the rules of the report files: no
// overwrite unless /O, replaced only when the run succeeds) or to standard
// output ("-" or "stdout:"), which then holds the export alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// Checks the export values (messages 106 and 147) before the report files
// are opened.
void checkExports(bool snapshotMode);
// Opens the export files, after the report files. When an export takes
// standard output, reports bound for it and the preview records are sent
// nowhere.
void openExports();
// Whether the reports are written anywhere (false when an export holds
// standard output and /Of: names it too).
bool reportsWanted();
// Writes the exports of the found list (after the CRC pass).
void writeExports();

// One change of a snapshot compare: "added", "deleted" or "changed", the
// program's path and the changed fields with their old and new values.
struct ExportChangeField {
    std::string name, oldValue, newValue;
};
bool changeExportWanted();
void exportChange(std::string_view kind, std::string_view path, const std::vector<ExportChangeField>& fields);
// The totals object and the end of the change export.
void finishChangeExport();

}  // namespace tolvan
