#include "monitor/monitor.h"

#include <cstdarg>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/cmdline.h"
#include "os/os.h"
#include "records/gather_state.h"

namespace tolvan {

namespace {

constexpr size_t kStackBytes = 65536;
constexpr size_t kMessageBytes = 4096;
// After a failure to make the pipe or to wait for a client.
constexpr unsigned kPauseBeforeRetryMs = 1000;

// The monitor's own state: started once, its thread lives until the
// process ends.
struct MonitorState {
    bool started = false;
    os::Thread thread;
};
MonitorState monitor;

bool verbose() { return !parseState.tolvanMon.empty(); }

// A pipe event, written under the run mutex so that it never meets the
// main thread's state changes or the end of the process.
void monitorWarn(int count, const char* format, ...) __attribute__((format(printf, 2, 3)));
void monitorWarn(int count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    MutexHold hold;
    warnMsg(count, "%s", text.c_str());
}

std::string progressLine() {
    MutexHold hold;
    const long entries = global.entriesFound;
    const long done = crcState.crcEntriesDone;
    const double share = entries == 0 ? 0.0 : double(done) / double(entries) * 100.0;
    return strf("0%4ld %6ld %9ld %9ld %3.0f %3.0f%c %s\n", long(os::now() - run.startTime), global.recFindFile, entries,
                done, share, crcState.crcFraction * 100.0, crcState.crcSizeClass, global.activityText.c_str());
}

}  // namespace

std::string monitorPipeName() { return strf("%s%d", "\\PIPE\\tolvan", run.sys.pid); }

void answerQuery(std::string_view query, std::string& reply) {
    if (iequals(query, "ARGS")) {
        MutexHold hold;
        reply = strf("0%s\n", run.finalLine.c_str());
    } else if (query.substr(0, 3) == "/Pf") {
        // Without a fourth character the request carries a zero byte,
        // which admission turns into /Pf1.
        MutexHold hold;
        global.pfRequestFlag = true;
        global.pfRequestChar = query.size() > 3 ? query[3] : '\0';
        reply = "0okay\n";
    } else if (iequals(query, "getPCPL")) {
        MutexHold hold;
        reply = strf("00x%02d%02d\n", run.sys.reqPriorityClass, run.sys.reqPriorityLevel);
    } else if (iequals(query, "platformVersion")) {
        reply = strf("0%s %s\n", kVersion, "OS/2 or eCS");
    } else if (iequals(query, "query1title")) {
        reply =
            "1life   dirs   entries    entry#  %   % S filespec\n"
            "0time traver  consider processed all cur\n";
    } else {
        reply = progressLine();
    }
}

namespace {

// Answers one client's queries until it goes or a write fails.
void serveConnection(os::NamedPipe& pipe) {
    std::string message, reply;
    for (;;) {
        if (unsigned rc = unsigned(pipe.read(message, kMessageBytes)); rc != 0) {
            if (verbose()) monitorWarn(1, "DosRead pipe error: return code = %u\n", rc);
            return;
        }
        // The query is a text: it ends at a zero byte.
        const std::string query = message.substr(0, message.find('\0'));
        if (verbose()) {
            MutexHold hold;
            io.stdOut->printf("query:'%s'\r\n", query.c_str());
            io.stdOut->flush();
        }
        answerQuery(query, reply);
        size_t written = 0;
        if (unsigned rc = unsigned(pipe.write(reply, written)); rc != 0) {
            if (verbose()) monitorWarn(1, "DosWrite pipe error: return code = %u %d\n", rc, int(written));
            return;
        }
    }
}

}  // namespace

void servePipe(int clients) {
    const std::string name = monitorPipeName();
    os::NamedPipe pipe;
    if (unsigned rc = unsigned(pipe.create(name)); rc != 0) {
        if (verbose()) monitorWarn(1, "DosCreateNPipe error: return code = %u\n", rc);
        return;
    }
    for (int served = 0; clients == 0 || served < clients; ++served) {
        if (verbose()) monitorWarn(1, "waiting connection on:%s\n", name.c_str());
        if (unsigned rc = unsigned(pipe.connect()); rc != 0) {
            if (verbose()) monitorWarn(1, "DosConnectNPipe error:xreturn code = %u\n", rc);
            return;
        }
        if (verbose()) monitorWarn(0, "connected:%s\n", name.c_str());
        serveConnection(pipe);
        pipe.disconnect();
    }
}

void servePipeClient() { servePipe(1); }

void monitorThread() {
    try {
        for (;;) {
            // Returns only when the pipe could not be made or a wait for a
            // client failed; the pipe is made again after a pause.
            servePipe(0);
            os::sleepMs(kPauseBeforeRetryMs);
        }
    } catch (const RunExit& e) {
        // A fatal message on this thread ends the whole process.
        os::flushAll();
        os::exitNow(e.status);
    }
}

void monitorStart() {
    if (monitor.started) return;
    monitor.started = true;
    // From the end of the process on, the monitor cannot read the state
    // that is being destroyed.
    os::keepAtExit(run.runMutex);
    if (monitor.thread.start([] { monitorThread(); }, kStackBytes) != 0)
        fatalMsg(125, "PLEASE REPORT: error starting monitor thread");
    // The class first with the lowest level, then the level itself.
    monitor.thread.setPriority(run.sys.monPriorityClass, -31);
    monitor.thread.setPriority(run.sys.monPriorityClass, run.sys.monPriorityLevel);
    monitor.thread.detach();
}

}  // namespace tolvan
