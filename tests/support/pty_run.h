// Running a program of the build with its standard error (and output) on a
// pseudo-terminal: the bytes the terminal received, exactly, and the other
// channels.
#pragma once

#include <string>
#include <vector>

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
// translation), `columns` wide, and the process's controlling terminal.
TerminalRun runOnTerminal(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, OnTerminal which, int columns = 100);

// Host path of a program of the build ("tolvan", "tolvanm", "tolvanq").
std::string buildProgram(const std::string& name);

// The terminal bytes with every drawn progress line ("\r" text "\033[K")
// and every erase ("\r\033[K") taken out: what stays in the scrollback.
std::string withoutProgress(const std::string& terminal);

// The progress lines drawn, in order (their text without "\r" and "\033[K").
std::vector<std::string> progressDraws(const std::string& terminal);

}  // namespace tolvan::test
