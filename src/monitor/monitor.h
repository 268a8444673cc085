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

// Stops the monitor thread at the end of the run, before the run's state
// goes: from then on the thread touches none of it, and it is joined once
// it has returned (it is woken from its wait for a client; one that serves
// another client returns when that client is done).
void monitorStop();

// The thread body: serves the pipe until the run ends; when the pipe
// cannot be made or a wait for a client fails, makes it again after a
// second.
void monitorThread();

// Makes the pipe and serves `clients` clients one after another (0: no
// end), then closes it. The socket keeps listening while a client is
// served, so the next one waits in the backlog and is answered at once
// when its turn comes. With tolvanMon set, every pipe event is reported:
// "waiting connection on:" once per wait for a client.
void servePipe(int clients);
// servePipe for one client.
void servePipeClient();

// The reply to one query: ARGS, /Pf<c>, getPCPL, platformVersion,
// query1title, else the progress line. Values are read under the run mutex.
void answerQuery(std::string_view query, std::string& reply);

// "\PIPE\tolvan" followed by the process id.
std::string monitorPipeName();

}  // namespace tolvan
