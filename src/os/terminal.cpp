// The terminal behind standard output and standard error.
#include "os/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvan::os {

namespace {

int fdOf(StdChannel channel) { return channel == StdChannel::Out ? 1 : 2; }

}  // namespace

bool isTerminal(StdChannel channel) { return ::isatty(fdOf(channel)) == 1; }

int terminalColumns(StdChannel channel) {
    struct winsize ws {};
    if (::ioctl(fdOf(channel), TIOCGWINSZ, &ws) != 0) return 0;
    return int(ws.ws_col);
}

}  // namespace tolvan::os
