/*
 * Runs a program on a new pseudo-terminal and turns the bytes it wrote there into forms a test can
 * compare. The parent reads the master side until the child's side is closed, while channels kept
 * off the terminal go to temporary files, read back once the child has ended. The text functions
 * work only on the bytes they are given. Two of them share one rule for a progress draw: it starts
 * at a carriage return and ends at "\033[K" with no line feed between.
 */
#include "support/pty_run.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tolvan::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file exists on return, which is why the child can open it without O_CREAT; the caller
// unlinks it.
std::string tempFile() {
    char name[] = "/tmp/tolvan-pty-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return name;
}

}  // namespace

std::string buildProgram(const std::string& name) { return std::string(TOLVAN_BUILD_DIR) + "/" + name; }

TerminalRun runOnTerminal(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, OnTerminal which, int columns,
                          const std::function<void(pid_t, const std::string&)>& onOutput) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
    std::string slaveName = ::ptsname(master);
    std::vector<std::string> withTerm{"TERM=xterm"};
    // An entry for TERM in `env` takes the default out first, so the child never gets two TERM
    // entries from this list.
    for (const std::string& x : env)
        if (x == "-TERM" || x.starts_with("TERM=")) withTerm.clear();
    withTerm.insert(withTerm.end(), env.begin(), env.end());
    std::vector<std::string> envv = childEnvironment(withTerm, {"tolvan"});
    const std::string outFile = tempFile(), errFile = tempFile();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        // The setsid above left the child without a controlling terminal, a state TIOCSCTTY needs
        // to make this one it.
        int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        // Raw mode is set before the program starts, so even its first "\n" reaches the master as
        // "\n" and not "\r\n".
        struct termios tio;
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = 40;
        ::ioctl(slave, TIOCSWINSZ, &ws);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // With Err only standard error is the terminal and standard output goes to its file; with
        // None both go to files.
        int out = which == OnTerminal::OutAndErr ? slave : ::open(outFile.c_str(), O_WRONLY | O_TRUNC);
        int err = which != OnTerminal::None ? slave : ::open(errFile.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(master);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        ::execve(binary.c_str(), execPointers(argv).data(), execPointers(envv).data());
        ::_exit(127);
    }
    TerminalRun r;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            r.terminal.append(buf, size_t(n));
            if (onOutput) onOutput(pid, r.terminal);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO: every slave descriptor is closed
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    ::close(master);
    // An exit with 3 gives 3; a death by signal 2 gives 130.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    ::unlink(outFile.c_str());
    ::unlink(errFile.c_str());
    return r;
}

// "a\rb\033[Kc" becomes "ac": the return at 1 finds its clear at 3, and copying goes on at 6.
std::string withoutProgress(const std::string& t) {
    std::string r;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '\r') {
            size_t end = t.find("\033[K", i);
            size_t nl = t.find('\n', i);
            // A carriage return that starts a draw or an erase runs to its
            // clear-to-end, with no new line on the way.
            if (end != std::string::npos && (nl == std::string::npos || end < nl)) {
                i = end + 3;
                continue;
            }
        }
        r += t[i++];
    }
    return r;
}

// `col` never exceeds the length of `line`, so a byte either replaces one or extends the line by
// one. "abc\rx" shows "xbc", and "abc\rx\033[K" shows "x".
std::vector<std::string> screenLines(const std::string& t) {
    std::vector<std::string> lines;
    std::string line;
    size_t col = 0;
    auto end = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        line.clear();
        col = 0;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\033' && t.compare(i, 3, "\033[K") == 0) {
            if (col < line.size()) line.resize(col);
            // The loop's own step skips the third byte of the sequence.
            i += 2;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            end();
        } else {
            if (col < line.size())
                line[col] = c;
            else
                line += c;
            ++col;
        }
    }
    // Text after the last line feed still counts as a line, but a line erased to nothing does not.
    if (!line.empty()) end();
    return lines;
}

std::vector<std::string> progressDraws(const std::string& t) {
    std::vector<std::string> r;
    size_t i = 0;
    while ((i = t.find('\r', i)) != std::string::npos) {
        size_t end = t.find("\033[K", i);
        size_t nl = t.find('\n', i);
        if (end == std::string::npos || (nl != std::string::npos && nl < end)) {
            ++i;
            continue;
        }
        // An erase has no text between its return and its clear, so "\r10%\033[K\r\033[K" gives
        // just "10%".
        if (end > i + 1) r.push_back(t.substr(i + 1, end - i - 1));
        i = end + 3;
    }
    return r;
}

}  // namespace tolvan::test
