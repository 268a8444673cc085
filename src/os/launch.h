// Starting programs for the companion tools: the directory of the running
// program, replacing the process by another, a program whose output goes
// through a pager, and whether a process still lives.
#pragma once

#include <string>
#include <vector>

namespace tolvan::os {

// Host directory of the running program (no trailing '/'); empty when it
// cannot be had.
std::string ownHostDirectory();

// Sets an environment variable for this process and the programs it starts.
void setEnvironment(const std::string& name, const std::string& value);

// True when an executable file of that name is in one of PATH's directories.
bool onSearchPath(const std::string& name);

// Replaces the process by the program (host path) with the arguments
// (argv[0] first). Returns only on failure, with the errno value.
int replaceProcess(const std::vector<std::string>& argv);

// The outcome of a run through a pager.
struct PagedRun {
    int status = -1;           // the program's exit status; -1 when it did not start
    int signal = 0;            // the signal that ended it, else 0
    bool endedByPipe = false;  // it ended because its reader went (SIGPIPE or status 141)
    int pagerStatus = -1;      // the pager's exit status; -1 when it did not start
};

// Runs the program (host path, argv[0] first) with its standard output
// sent into `pagerCommand`, run by /bin/sh -c, and waits for both.
// Standard input and error stay those of the caller. While they run, the
// caller ignores Ctrl-C (the pager and the program answer it).
PagedRun runThroughPager(const std::vector<std::string>& argv, const std::string& pagerCommand);

}  // namespace tolvan::os
