// The terminal behind standard output and standard error: whether there is
// one, and its width.
#pragma once

namespace tolvan::os {

enum class StdChannel { Out, Err };

// True when the channel is a terminal.
bool isTerminal(StdChannel channel);
// Columns of the channel's terminal; 0 when it is none or says nothing.
int terminalColumns(StdChannel channel);

}  // namespace tolvan::os
