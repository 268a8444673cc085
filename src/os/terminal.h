// The terminal behind standard output and standard error: whether there is
// one, and its width.
#pragma once

#include <string_view>

namespace tolvan::os {

enum class StdChannel { Out, Err };

// True when the channel is a terminal.
bool isTerminal(StdChannel channel);
// Columns of the channel's terminal; 0 when it is none or says nothing.
int terminalColumns(StdChannel channel);

// True when the terminal named by TERM understands the clear-to-end
// sequence: TERM is set, not empty and not "dumb".
bool terminalClearsToEnd();

// The text that erases the line standing on standard error, kept where a
// signal handler can reach it: set when a line is drawn, emptied when it is
// erased. Texts longer than the buffer are cut (the line never is).
void setStandingLineErase(std::string_view text);
// Writes that text to standard error; async-signal-safe.
void eraseStandingLine();

}  // namespace tolvan::os
