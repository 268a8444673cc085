#include "base/messages.h"

#include <algorithm>
#include <cstdio>

#include "base/out_files.h"
#include "base/progress.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

const char kOutFileFull[] = "TOLVAN118: fatal error - outfile in use or Disk space is Full";

// The one place where output that cannot be written ends the run. A reader
// that went away ends it quietly with 141, as other tools end; any other
// failure with the TOLVAN118 text on standard error and status 118. The
// report files that replace earlier ones are then removed (the earlier
// reports stay) by the end of the run; the temporary files, a running
// child and the pipe sockets go at once.
[[noreturn]] void outputFailed(bool brokenPipe, bool alsoConsole) {
    progressErase();
    os::cleanUpNow();
    if (brokenPipe) throw RunExit{141};
    io().stdErr->write(kOutFileFull);
    io().stdErr->write("\n");
    io().stdErr->flush();
    if (alsoConsole) {
        io().console->write(kOutFileFull);
        io().console->write("\r\n");
        io().console->flush();
    }
    throw RunExit{118};
}

[[noreturn]] void writeFailed(const os::OutStream& stream, bool alsoConsole = false) {
    outputFailed(stream.brokenPipe(), alsoConsole);
}

void onOutputFailure(bool brokenPipe) { outputFailed(brokenPipe, false); }

// At a fatal end: the current output keeps the message when the message
// mode wrote it there; every output file is closed.
void closeOutputs(const os::OutStream* holdsMessage) {
    os::flushAll();
    closeOutFiles(false, holdsMessage);
    if (io().curOut && !io().curOut->isStandardOutput() && io().curOut->kind() != os::OutStream::Kind::Memory)
        io().curOut->close();
    if (io().pfOut && !io().pfOut->isStandardOutput() && io().pfOut->kind() != os::OutStream::Kind::Memory)
        io().pfOut->close();
}

}  // namespace

void installOutputChecks() { os::setOutputFailureHandler(onOutputFailure); }

void endRun(int status) {
    os::flushAll();
    throw RunExit{status};
}

namespace {

// The message and its hint are formatted without the heap: the end of a
// run out of memory (TOLVAN117) writes them too.
[[noreturn]] void fatalText(int number, std::string_view text) {
    text = text.substr(0, 2047);
    const char* p = run().runMode == 1 ? "/Sscm " : "";
    char lineText[2064];
    const int n = std::snprintf(lineText, sizeof lineText, "TOLVAN%03d:%.*s\n", number, int(text.size()), text.data());
    const std::string_view line(lineText, size_t(std::clamp(n, 0, int(sizeof lineText) - 1)));
    int mode = io().messageMode;
    progressErase();
    if (mode == 0) {
        if (!io().stdErr->write(line) || !io().stdErr->flush()) writeFailed(*io().stdErr);
    } else {
        if (!io().curOut->write(line) || !io().curOut->flush()) writeFailed(*io().curOut);
        if (mode == 3) {
            io().console->write(strf("TOLVAN%03d:%s\r\n", number, lfToCrLf(text).c_str()));
            io().console->flush();
        }
        if (mode >= 2) {
            if (!io().stdErr->write(line) || !io().stdErr->flush()) writeFailed(*io().stdErr, mode == 3);
        }
    }
    if (number != 127 && number != 128) {
        char hint[400];
        std::snprintf(hint, sizeof hint,
                      "\n To get online help       : use 'tolvan  %s/h'  or 'tolvan  %s/?'\n"
                      "   view one page at a time: use 'tolvanm %s/h'\n"
                      "   for eXtended help      : use 'tolvanm %s/hx' or 'tolvanm %s/?x'\n",
                      p, p, p, p, p);
        os::OutStream* target = mode == 0 ? io().stdErr : io().curOut;
        if (!target->write(hint)) writeFailed(*target);
        if (mode == 3) io().console->write(lfToCrLf(hint));
    }
    io().stdErr->flush();
    closeOutputs(mode == 0 ? nullptr : io().curOut);
    throw RunExit{number};
}

}  // namespace

void fatalMsg(int number, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fatalText(number, std::string_view(text, size_t(std::clamp(n, 0, int(sizeof text) - 1))));
}

void warnMsg(int count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    if (count != 0) run().msgCount += 1;
    errChannel(text);
}

void errChannel(const std::string& text) {
    int mode = io().messageMode;
    progressEraseFor(*io().stdErr);
    progressEraseFor(*io().curOut);
    if (mode == 0) {
        if (!io().stdErr->write(text)) writeFailed(*io().stdErr);
    } else {
        if (!io().curOut->write(text)) writeFailed(*io().curOut);
        if (mode == 2 && !io().stdErr->write(text)) writeFailed(*io().stdErr);
    }
    if (!io().stdErr->flush()) writeFailed(*io().stdErr);
    if (!io().curOut->flush()) writeFailed(*io().curOut);
}

void outPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    progressEraseFor(*io().curOut);
    io().curOut->write(vstrf(format, args));
    va_end(args);
}

namespace {

// Writes the formatted text and a new line to `out`.
void vLineTo(os::OutStream& out, const char* format, va_list args) {
    std::string text = vstrf(format, args);
    text += '\n';
    progressEraseFor(out);
    out.write(text);
}

}  // namespace

void outLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vLineTo(*io().curOut, format, args);
    va_end(args);
}

void pfLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vLineTo(*io().pfOut, format, args);
    va_end(args);
}

void fileLine(os::OutStream& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vLineTo(out, format, args);
    va_end(args);
}

void fileLineIfAny(os::OutStream& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    if (text.empty()) return;
    text += '\n';
    progressEraseFor(out);
    out.write(text);
}

void streamWrite(os::OutStream& out, std::string_view text) {
    progressEraseFor(out);
    out.write(text);
}

void gatherAssertFailed(const char* expr, const char* function, int line) {
    progressErase();
    io().stdErr->write(strf("Assertion failed: %s, function %s, file tolvan, line %d.\n", expr, function, line));
    endRun(125);
}

}  // namespace tolvan
