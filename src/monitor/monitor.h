// The monitor: a thread of its own that serves the named pipe
// "\PIPE\tolvan<pid>" while a normal run works, answering progress queries
// from other processes and taking their preview-level requests.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Starts the monitor thread (64 KB stack, the monitor priority of /Py:).
// Only the first call does anything; a thread that cannot be started ends
// the run with message 125.
void monitorStart();

// The thread body: forever a pause of 50 ms, then one client.
[[noreturn]] void monitorThread();

// Creates the pipe, waits for one client and answers its queries until it
// goes; then closes the pipe. With tolvanMon set, every pipe event is
// reported.
void servePipeClient();

// The reply to one query: ARGS, /Pf<c>, getPCPL, platformVersion,
// query1title, else the progress line. Values are read under the run mutex.
void answerQuery(std::string_view query, std::string& reply);

// "\PIPE\tolvan" followed by the process id.
std::string monitorPipeName();

}  // namespace tolvan
