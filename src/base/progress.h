// The progress line: one line on a terminal's standard error that shows how
// far a long run has got (directories searched, entries, bytes, elapsed
// time and the current directory while gathering; files and bytes done of
// the total while computing CRCs, with the share of bytes and the time
// left; sorting). It appears once the run has
// worked longer than a delay (one second; tolvanProgress=MS sets it, 0
// turns it off), is redrawn at most ten times a second, and never when
// standard error is not a terminal or while tolvanMon has the monitor
// print. Only the main thread draws it, from the hooks below, which its
// loops call; the print routines erase it before they write to the
// terminal, so that output and scrollback stay clean.
#pragma once

#include <string>
#include <string_view>

#include "os/os.h"
#include "base/run.h"

namespace tolvan {

struct ProgressLine {
    enum class Phase { Finding, Crc, Sorting };
    bool enabled = false;         // decided by progressStart
    bool shown = false;           // a drawn line stands on the terminal
    bool stdoutTerminal = false;  // standard output goes to a terminal too
    bool clearsToEnd = true;      // TERM has the clear-to-end sequence
    size_t drawnColumns = 0;      // widest line drawn since the last erase
    long long delayMs = 1000;
    long long startMs = 0;
    long long lastDrawMs = 0;
    unsigned calls = 0;  // entry hooks since the last clock look-up
    Phase phase = Phase::Finding;
    long dirs = 0;
    long entries = 0;
    double bytes = 0;
    std::string currentDir;
    long crcDone = 0, crcTotal = 0;
    double crcBytesDone = 0, crcPending = 0;
    long long crcStartMs = 0;  // when the CRC pass began, from the start
    long sortCount = 0;
};
// The run's progress line.
// The run's ProgressLine (base/run.h).
inline ProgressLine& progress() { return currentRun().progress.get(); }

// Decides whether the line is shown in this run and starts its clock.
// `monitorPrints`: tolvanMon is set.
void progressStart(bool monitorPrints);
// Erases the line for good; no hook draws it afterwards.
void progressEnd();

// Hooks of the main loops.
void progressDirectory(std::string_view dir);           // a directory searched
void progressEntry(double bytes);                       // an entry admitted
void progressCrc(long done, long total, double bytes);  // CRC pass reaches entry `done`
void progressSort(long entries);                        // sorting goes on

// Erases the line (carriage return, clear to the end) when one stands on
// the terminal that `out` writes to.
void progressEraseFor(const os::OutStream& out);
void progressErase();

// The text of the line for the current state, at most `columns` columns
// wide; `elapsedMs` since the start.
std::string progressText(const ProgressLine& p, long long elapsedMs, int columns);

}  // namespace tolvan
