// Messages and output channels: numbered fatal messages that end the run,
// counted warnings, the message modes of /Ce, and the print routines that
// write report and status lines to the current output and the preview
// stream.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "os/os.h"
#include "base/run.h"

namespace tolvan {

// Thrown to end the run with an exit status; the program entry catches it
// and returns the status. Help, the option dump and every fatal message
// end the run this way.
struct RunExit {
    int status;
};

// The output channels of a run.
struct Channels {
    os::OutStream* stdOut = &os::OutStream::standardOutput();
    os::OutStream* stdErr = &os::OutStream::standardError();
    os::OutStream* console = &os::OutStream::console();
    os::OutStream* curOut = stdOut;  // current output (/Of:, report files)
    os::OutStream* pfOut = stdOut;   // preview records (/Pfof:)
    int messageMode = 0;             // the /Ce digit once the files are open
};
// The run's Channels (base/run.h).
inline Channels& io() { return currentRun().io.get(); }

// Ends the run with a status (throws RunExit after flushing).
[[noreturn]] void endRun(int status);

// From now on every write, flush and close of the standard streams and
// the output files is checked on this thread: a failure ends the run with
// the TOLVAN118 text and status 118, a reader that went away (a broken
// pipe) quietly with status 141.
void installOutputChecks();

// Prints "TOLVAN%03d:%s" with the help hint by message mode, closes the
// output files and ends the run with the number as exit status.
[[noreturn]] void fatalMsg(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints the text unchanged by message mode; a non-zero count adds one to
// the run's message count.
void warnMsg(int count, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formatted text to curOut, nothing added.
void outPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text and "\n" to curOut.
void outLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text and "\n" to pfOut.
void pfLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text and "\n" to a stream.
void fileLine(os::OutStream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As fileLine, but only when the formatted text is not empty.
void fileLineIfAny(os::OutStream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the text to a stream as it is (a preview record, a console copy).
void streamWrite(os::OutStream& out, std::string_view text);

// Prints the standard assertion text and ends the run (status 125).
[[noreturn]] void gatherAssertFailed(const char* expr, const char* function, int line);

// The error channel: standard error in mode 0, else curOut (mode 2 also
// standard error), as warnMsg routes.
void errChannel(const std::string& text);

}  // namespace tolvan
