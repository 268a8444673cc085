#include "monitor/monitor.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "base/messages.h"
#include "base/run.h"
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

// How long the end of the run waits for the thread to return.
constexpr int kStopWaitMs = 1000;

// The monitor's own state: started once, stopped at the end of the run.
struct MonitorState {
    bool started = false;
    bool stopped = false;
    os::Thread thread;
};
// Never destroyed, so that the end of the process never waits for a thread
// that was not stopped.
MonitorState& monitor = *new MonitorState;

// How the end of the run reaches the thread. Never destroyed: a thread that
// still waits for a client when the process ends takes it when it wakes.
struct MonitorControl {
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;  // the run is ending: the thread touches nothing more
    bool ended = false;     // the thread body has returned
};
MonitorControl& control() {
    static auto* c = new MonitorControl;
    return *c;
}

// Held while the thread reads or writes the run's state between its waits;
// false once the run ends, and then the thread returns at once.
class Live {
  public:
    Live() : lock_(control().m) {}
    explicit operator bool() const { return !control().stopping; }

  private:
    std::unique_lock<std::mutex> lock_;
};

bool verbose() { return !parseState().tolvanMon.empty(); }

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
    const long entries = global().entriesFound;
    const long done = crcState().crcEntriesDone;
    const double share = entries == 0 ? 0.0 : double(done) / double(entries) * 100.0;
    return strf("0%4ld %6ld %9ld %9ld %3.0f %3.0f%c %s\n", long(os::now() - run().startTime), global().recFindFile,
                entries, done, share, crcState().crcFraction * 100.0, crcState().crcSizeClass,
                global().activityText.c_str());
}

}  // namespace

std::string monitorPipeName() { return strf("%s%d", "\\PIPE\\tolvan", run().sys.facts.pid); }

void answerQuery(std::string_view query, std::string& reply) {
    if (iequals(query, "ARGS")) {
        MutexHold hold;
        reply = strf("0%s\n", run().finalLine.c_str());
    } else if (query.substr(0, 3) == "/Pf") {
        // Without a fourth character the request carries a zero byte,
        // which admission turns into /Pf1.
        MutexHold hold;
        global().pfRequestFlag = true;
        global().pfRequestChar = query.size() > 3 ? query[3] : '\0';
        reply = "0okay\n";
    } else if (iequals(query, "getPCPL")) {
        MutexHold hold;
        reply = strf("00x%02d%02d\n", run().sys.reqPriorityClass, run().sys.reqPriorityLevel);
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

// Answers one client's queries until it goes or a write fails; false when
// the run ends meanwhile.
bool serveConnection(os::NamedPipe& pipe) {
    std::string message, reply;
    for (;;) {
        unsigned rc = unsigned(pipe.read(message, kMessageBytes));
        {
            Live live;
            if (!live) return false;
            if (rc != 0) {
                if (verbose()) monitorWarn(1, "DosRead pipe error: return code = %u\n", rc);
                return true;
            }
            // The query is a text: it ends at a zero byte.
            const std::string query = message.substr(0, message.find('\0'));
            if (verbose()) {
                MutexHold hold;
                io().stdOut->printf("query:'%s'\r\n", query.c_str());
                io().stdOut->flush();
            }
            answerQuery(query, reply);
        }
        size_t written = 0;
        rc = unsigned(pipe.write(reply, written));
        Live live;
        if (!live) return false;
        if (rc != 0) {
            if (verbose()) monitorWarn(1, "DosWrite pipe error: return code = %u %d\n", rc, int(written));
            return true;
        }
    }
}

// servePipe's work; false when the run ends meanwhile.
bool servePipeUntilStop(int clients) {
    std::string name;
    {
        Live live;
        if (!live) return false;
        name = monitorPipeName();
    }
    os::NamedPipe pipe;
    unsigned rc = unsigned(pipe.create(name));
    {
        Live live;
        if (!live) return false;
        if (rc != 0) {
            if (verbose()) monitorWarn(1, "DosCreateNPipe error: return code = %u\n", rc);
            return true;
        }
    }
    for (int served = 0; clients == 0 || served < clients; ++served) {
        {
            Live live;
            if (!live) return false;
            if (verbose()) monitorWarn(1, "waiting connection on:%s\n", name.c_str());
        }
        rc = unsigned(pipe.connect());
        {
            Live live;
            if (!live) return false;
            if (rc != 0) {
                if (verbose()) monitorWarn(1, "DosConnectNPipe error:xreturn code = %u\n", rc);
                return true;
            }
            if (verbose()) monitorWarn(0, "connected:%s\n", name.c_str());
        }
        if (!serveConnection(pipe)) return false;
        pipe.disconnect();
    }
    return true;
}

}  // namespace

void servePipe(int clients) { servePipeUntilStop(clients); }

void servePipeClient() { servePipe(1); }

void monitorThread() {
    try {
        // Returns when the pipe could not be made or a wait for a client
        // failed; the pipe is made again after a pause.
        // The pause ends early when the run ends (its sockets may be gone
        // already, which is what woke the wait for a client).
        while (servePipeUntilStop(0)) {
            MonitorControl& c = control();
            std::unique_lock<std::mutex> lock(c.m);
            if (c.cv.wait_for(lock, std::chrono::milliseconds(kPauseBeforeRetryMs), [&] { return c.stopping; })) break;
        }
    } catch (const RunExit& e) {
        // A fatal message on this thread ends the whole process, unless the
        // run has ended already.
        Live live;
        if (live) {
            os::flushAll();
            os::exitNow(e.status);
        }
    }
    MonitorControl& c = control();
    {
        std::lock_guard<std::mutex> hold(c.m);
        c.ended = true;
    }
    c.cv.notify_all();
}

void monitorStart() {
    if (monitor.started) return;
    monitor.started = true;
    // From the end of the process on, the monitor cannot read the state
    // that is being destroyed.
    os::keepAtExit(processRecord().runMutex);
    if (monitor.thread.start([] { monitorThread(); }, kStackBytes) != 0) {
        // The system gives no thread (a process limit): the run goes on
        // without its pipe, as it would without workers; only tolvanq
        // cannot reach it, which tolvanMon's events tell.
        monitor.stopped = true;
        if (verbose()) monitorWarn(0, "monitor thread can NOT be started: the pipe is not served\n");
        return;
    }
    // The class first with the lowest level, then the level itself.
    monitor.thread.setPriority(run().sys.monPriorityClass, -31);
    monitor.thread.setPriority(run().sys.monPriorityClass, run().sys.monPriorityLevel);
}

void monitorStop() {
    if (!monitor.started || monitor.stopped) return;
    monitor.stopped = true;
    MonitorControl& c = control();
    {
        std::lock_guard<std::mutex> hold(c.m);
        c.stopping = true;
    }
    c.cv.notify_all();
    // A connection of our own ends its wait for a client; while it serves
    // another client or pauses, it sees the end when that is over.
    os::PipeClient wake;
    wake.open(monitorPipeName());
    bool ended;
    {
        std::unique_lock<std::mutex> lock(c.m);
        ended = c.cv.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return c.ended; });
    }
    if (ended)
        monitor.thread.join();
    else
        monitor.thread.detach();  // idle for good: it returns when it wakes
}

}  // namespace tolvan
