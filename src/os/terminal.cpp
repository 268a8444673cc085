// The terminal behind standard output and standard error.
#include "os/terminal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvan::os {

namespace {

int fdOf(StdChannel channel) { return channel == StdChannel::Out ? 1 : 2; }

// The erase text of the standing line. Its length is published after the
// text, so a handler that sees a length sees the whole text.
char eraseText[1024];
std::atomic<size_t> eraseLength{0};
static_assert(std::atomic<size_t>::is_always_lock_free);

}  // namespace

bool isTerminal(StdChannel channel) { return ::isatty(fdOf(channel)) == 1; }

int terminalColumns(StdChannel channel) {
    struct winsize ws {};
    if (::ioctl(fdOf(channel), TIOCGWINSZ, &ws) != 0) return 0;
    return int(ws.ws_col);
}

bool terminalClearsToEnd() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void setStandingLineErase(std::string_view text) {
    eraseLength.store(0);
    const size_t n = text.size() < sizeof eraseText ? text.size() : sizeof eraseText;
    if (n > 0) std::memcpy(eraseText, text.data(), n);
    eraseLength.store(n);
}

void eraseStandingLine() {
    size_t n = eraseLength.exchange(0);
    const char* p = eraseText;
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w <= 0) break;
        p += w;
        n -= size_t(w);
    }
}

}  // namespace tolvan::os
