/*
 * Finds a running tolvan through its monitor socket, sends it one query and prints the answer.
 * queryMain reads the arguments, settles on a single socket and passes either the user's text or
 * the progress query to ask. Free queries come back through answerText, progress replies through
 * labelledProgress, which uses splitActivity for the phase and path. In watch mode the first reply
 * is fetched before the loop, and the loop prints a reply before it asks for the next.
 */
#include "app/query_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "os/os.h"

namespace tolvan {

namespace {

constexpr int kAnswerTimeoutMs = 10000;
constexpr unsigned kWatchPauseMs = 1000;
constexpr const char* kProgressQuery = "progress";

void say(os::OutStream& s, const std::string& text) {
    s.write(text);
    s.flush();
}
void complain(const std::string& text) { say(os::OutStream::standardError(), "tolvanq: " + text + "\n"); }

const char kUsage[] =
    "Usage: tolvanq [-w] [PID [QUERY]]\n"
    "Ask a running tolvan how far it has got, through its monitor pipe.\n"
    "\n"
    "  tolvanq            the progress of the one running tolvan of this user\n"
    "  tolvanq PID        the progress of the run with that process id\n"
    "  tolvanq -w [PID]   the progress again every second until the run ends\n"
    "  tolvanq PID QUERY  send QUERY as it is (ARGS, /Pf1, getPCPL, ...) and\n"
    "                     print the answer\n";

// The phase and the current path of an activity text.
void splitActivity(std::string_view activity, std::string& phase, std::string& current) {
    // On a match this fills both results and returns true; on a mismatch it leaves them alone, so
    // the tests below can be tried in turn.
    auto takeAfter = [&](std::string_view prefix, const char* name) {
        if (activity.substr(0, prefix.size()) != prefix) return false;
        phase = name;
        current = std::string(activity.substr(prefix.size()));
        return true;
    };
    if (takeAfter("finding ", "finding")) {
        // The walk names the search pattern of the directory.
        for (std::string_view tail : {"\\*.*", "\\*"}) {
            // The strict comparison keeps a text that is nothing but the pattern. "C:\x\*.*" loses
            // four characters and becomes "C:\x".
            if (current.size() > tail.size() &&
                std::string_view(current).substr(current.size() - tail.size()) == tail) {
                current.resize(current.size() - tail.size());
                break;
            }
        }
        return;
    }
    if (takeAfter("Tot/CRC:", "crc")) return;
    if (takeAfter("<processing> ", "listing")) return;
    // The path is what follows the first ") "; without one the phase is still reported, with an
    // empty path.
    if (activity.substr(0, 6) == "schStr") {
        phase = "searching";
        size_t close = activity.find(") ");
        current = close == std::string_view::npos ? std::string() : std::string(activity.substr(close + 2));
        return;
    }
    // This word may stand anywhere in the text, so the test comes after the prefix tests: a path
    // that contains it does not turn a "finding" text into "sorting".
    if (activity.find("sortIteration") != std::string_view::npos) {
        phase = "sorting";
        current.clear();
        return;
    }
    // A text of no known form is shown whole as the current item, so nothing the run reports is
    // lost.
    phase = activity.empty() ? "starting" : "working";
    current = std::string(activity);
}

// The host socket of a run given by its process id; empty when none.
std::string socketOf(int pid) {
    for (const os::MonitorSocket& m : os::runningMonitors())
        if (m.pid == pid) return m.hostPath;
    return {};
}

// One query on a fresh connection, so that other clients get their turn
// between two. 0, or the pipe's code.
int ask(const std::string& socket, std::string_view query, std::string& reply) {
    os::PipeClient c;
    // A failed open returns before reply is touched, so callers must test the code before they use
    // the text.
    if (int rc = c.openSocket(socket); rc != 0) return rc;
    return c.transact(query, reply, kAnswerTimeoutMs);
}

// Returns 2, the status of a usage error, because the user still has to name a run.
int listRuns(const std::vector<os::MonitorSocket>& runs) {
    os::OutStream& out = os::OutStream::standardOutput();
    say(out, strf("%d tolvan runs; name one: tolvanq PID\n", int(runs.size())));
    for (const os::MonitorSocket& m : runs) {
        std::string reply;
        // The substitute text carries its own newline, as answerText's lines do; the format below
        // adds none.
        std::string args = ask(m.hostPath, "ARGS", reply) == 0 ? answerText(reply) : std::string("(no answer)\n");
        say(out, strf("%8d%s", m.pid, args.c_str()));  // the command text begins with a blank
    }
    return 2;
}

}  // namespace

// "0ab\n1cd" becomes "ab\ncd\n": the last line gains a newline if it had none, and a reply that
// already ends in one gets no extra blank line. An empty reply stays empty.
std::string answerText(std::string_view reply) {
    std::string r;
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t end = reply.find('\n', pos);
        std::string_view line = reply.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // One digit goes at most, so "00x" keeps its second zero.
        if (!line.empty() && (line[0] == '0' || line[0] == '1')) line.remove_prefix(1);
        r += line;
        r += '\n';
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return r;
}

std::string labelledProgress(std::string_view reply) {
    std::string line(reply);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The literal 0 in the format is the status digit. The %c takes the character right after the
    // sixth number, and %n stores the offset where the activity begins; %n is not counted in the
    // result, so a full match is 7. The seconds, the second percentage and that character are read
    // to get past them and are not shown.
    int seconds = 0, used = 0;
    long dirs = 0, entries = 0, done = 0;
    double share = 0, fraction = 0;
    char cls = ' ';
    // "0%4d %6d %9d %9d %3.0f %3.0f%c %s"
    if (std::sscanf(line.c_str(), "0%d %ld %ld %ld %lf %lf%c%n", &seconds, &dirs, &entries, &done, &share, &fraction,
                    &cls, &used) < 7)
        return answerText(reply);
    std::string_view activity = std::string_view(line).substr(size_t(used));
    // One blank is the separator of the reply's format; further blanks belong to the activity.
    if (!activity.empty() && activity[0] == ' ') activity.remove_prefix(1);
    std::string phase, current;
    splitActivity(activity, phase, current);
    std::string r = "dirs " + groupedNumber(dirs) + "  entries " + groupedNumber(entries) + "  phase " + phase;
    // With done 500 and share 25 this adds "  done 500 (25%)"; other phases leave both figures
    // out.
    if (phase == "crc") r += strf("  done %s (%.0f%%)", groupedNumber(done).c_str(), share);
    if (!current.empty()) r += "  current " + current;
    return r + "\n";
}

// Returns 0 after an answer, the help or a finished watch, 1 when no run is found or the first
// query fails, and 2 for wrong usage or several runs to choose from.
int queryMain(int argc, char** argv) {
    bool watch = false;
    int pid = 0;
    std::string query;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            say(os::OutStream::standardOutput(), kUsage);
            return 0;
        }
        // The branch order matters: -w counts before the PID only. Once pid is set, later words
        // join the query, so "12 -w" sends "-w" to process 12, while -h and --help are caught
        // above in any position.
        if (pid == 0 && a == "-w") {
            watch = true;
        } else if (pid == 0 && !a.empty() && a.find_first_not_of("0123456789") == std::string_view::npos) {
            pid = std::atoi(std::string(a).c_str());
        } else if (pid != 0) {
            query += (query.empty() ? "" : " ") + std::string(a);
        } else {
            say(os::OutStream::standardError(), kUsage);
            return 2;
        }
    }
    if (watch && !query.empty()) {
        complain("-w repeats the progress query only");
        return 2;
    }
    std::string socket;
    if (pid == 0) {
        std::vector<os::MonitorSocket> runs = os::runningMonitors();
        if (runs.empty()) {
            complain("no running tolvan of this user found");
            return 1;
        }
        if (runs.size() > 1) return listRuns(runs);
        pid = runs[0].pid;
        socket = runs[0].hostPath;
    } else {
        socket = socketOf(pid);
        if (socket.empty()) {
            complain(strf("no running tolvan with process id %d", pid));
            return 1;
        }
    }
    os::OutStream& out = os::OutStream::standardOutput();
    std::string reply;
    if (!query.empty()) {
        if (int rc = ask(socket, query, reply); rc != 0) {
            complain(strf("no answer from process %d (code %d)", pid, rc));
            return 1;
        }
        say(out, answerText(reply));
        return 0;
    }
    // A failure here is an error with status 1; the same failure inside the watch loop ends the
    // watch with status 0.
    if (int rc = ask(socket, kProgressQuery, reply); rc != 0) {
        complain(strf("no answer from process %d (code %d)", pid, rc));
        return 1;
    }
    if (!watch) {
        say(out, labelledProgress(reply));
        return 0;
    }
    // On a terminal the line is redrawn in place; elsewhere one line a
    // second.
    const bool terminal = os::isTerminal(os::StdChannel::Out);
    // Asked once before the loop, whereas the column count is read again for each redraw and so
    // follows a resized window.
    const bool clears = os::terminalClearsToEnd();
    size_t drawn = 0;
    for (;;) {
        std::string text = labelledProgress(reply);
        if (terminal) {
            text.pop_back();
            // One line, or the carriage return cannot redraw it.
            size_t width = size_t(std::max(os::terminalColumns(os::StdChannel::Out), 2) - 1);
            // The width is one less than the columns, 79 on a terminal of 80, and at least 1 when
            // the column count comes back as 0 or negative.
            if (text.size() > width) text.resize(width);
            // Without a clear-to-end sequence blanks cover a longer line.
            const size_t shown = text.size();
            if (clears)
                text += "\033[K";
            else if (shown < drawn)
                text.append(drawn - shown, ' ');
            // Holds the longest line so far: after lines of 50 and 40 characters, the second
            // padded with 10 blanks, it stays 50.
            drawn = std::max(drawn, shown);
            say(out, "\r" + text);
        } else {
            say(out, text);
        }
        os::sleepMs(kWatchPauseMs);
        if (ask(socket, kProgressQuery, reply) != 0) break;  // the run has ended
    }
    // Leaves the redrawn line, so that the closing message does not overwrite it.
    if (terminal) say(out, "\n");
    say(out, strf("process %d has ended\n", pid));
    return 0;
}

}  // namespace tolvan
