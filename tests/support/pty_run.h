// Running a program of the build with its standard error (and output) on a
// pseudo-terminal: the bytes the terminal received, exactly, and the other
// channels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tolvan::test {

enum class OnTerminal { None, Err, OutAndErr };

struct TerminalRun {
    int status = -1;       // exit status; 128 + the signal when killed
    std::string terminal;  // every byte written to the terminal
    std::string out;       // standard output, when not on the terminal
    std::string err;       // standard error, when not on the terminal
};

// Runs `binary` (a host path) with the arguments in `cwd`, TZ=UTC, the
// tolvan* variables of the test's environment removed and `env` added
// ("NAME=value"; "-NAME" removes NAME). The terminal is raw (no newline
// translation), `columns` wide, and the process's controlling terminal;
// TERM is xterm unless `env` says otherwise. `onOutput`, when given, is
// called with the child's pid and the terminal bytes so far each time more
// arrive (to signal the child at a chosen moment).
TerminalRun runOnTerminal(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, OnTerminal which, int columns = 100,
                          const std::function<void(pid_t, const std::string&)>& onOutput = {});

// What a terminal shows after the bytes: carriage returns go back to the
// start of the line, line feeds end it, "\033[K" clears to its end, every
// other byte overwrites one column; trailing blanks of each line are
// dropped.
std::vector<std::string> screenLines(const std::string& terminal);

// Host path of a program of the build ("tolvan", "tolvanm", "tolvanq").
std::string buildProgram(const std::string& name);

// The terminal bytes with every drawn progress line ("\r" text "\033[K")
// and every erase ("\r\033[K") taken out: what stays in the scrollback.
std::string withoutProgress(const std::string& terminal);

// The progress lines drawn, in order (their text without "\r" and "\033[K").
std::vector<std::string> progressDraws(const std::string& terminal);

}  // namespace tolvan::test
