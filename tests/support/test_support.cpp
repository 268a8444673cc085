/*
 * Gives tests their scratch directories, file attributes and times, and ways to run the program
 * and collect what it prints. A run goes one of two ways: startTolvan sends the output to files
 * and leaves the wait to waitTolvan, with runTolvanWith joining the two, while runProgram uses
 * pipes that collectChild drains. Both ways build the environment with childEnvironment and put
 * the child in its own session with standard input from /dev/null. The caller's own settings are
 * removed from the process environment during static initialisation, so children do not inherit
 * them.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tolvan::test {

namespace fs = std::filesystem;

namespace {
// A test program takes none of the program's settings from the shell that
// started it (tolvanCfg, tolvanDefArgs, tolvanDrives, ..., found in any
// case, as the program finds them): the tests and their runs set what they
// need. Done before any test starts.
[[maybe_unused]] const bool callerSettingsCleared = [] {
    // The names are collected first and removed afterwards, because unsetenv changes the very
    // array this loop walks.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        std::string name(*e, std::strcspn(*e, "="));
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The name is kept in its own case, since unsetenv matches case exactly; the lowered copy
        // serves only the comparison.
        if (lower.starts_with("tolvan")) names.push_back(name);
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
    return true;
}();
}  // namespace

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tolvan-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A directory gets its mode here before the iterator's next step enters it, so one a test
        // had closed can still be walked. Links are passed over because chmod would follow them
        // and change the target, perhaps outside the tree.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

// Creates the parent directories as needed and replaces a file already there. The stream closes on
// return, so the caller finds the content on disk.
std::string TempDir::file(const std::string& rel, const std::string& content) const {
    std::string p = join(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

std::string TempDir::dir(const std::string& rel) const {
    std::string p = join(rel);
    fs::create_directories(p);
    return p;
}

// Sets the access time along with the modification time, both to a whole second. A symbolic link
// gets the time itself, not its target.
void setMtime(const std::string& hostPath, long long t) {
    struct timespec ts[2];
    ts[0].tv_sec = time_t(t);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    if (utimensat(AT_FDCWD, hostPath.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed: " + hostPath);
}

// struct tm counts years from 1900 and months from 0, and timegm ignores the local time zone:
// 1970, 1, 2, 0, 0, 0 becomes year 70, month 0, day 2 and gives 86400.
long long utcTime(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return (long long)timegm(&tm);
}

// The value is stored as hexadecimal text without its closing zero: 0x06 becomes the three bytes
// "0x6". An attribute already there is replaced.
void setDosAttr(const std::string& hostPath, unsigned attr) {
    char v[32];
    std::snprintf(v, sizeof v, "0x%x", attr);
    if (lsetxattr(hostPath.c_str(), "user.DOSATTRIB", v, std::strlen(v), 0) != 0)
        throw std::runtime_error("setxattr failed: " + hostPath);
}

// The value is passed with its length, so it may hold zero bytes.
void setEa(const std::string& hostPath, const std::string& name, const std::string& value) {
    std::string n = "user." + name;
    if (lsetxattr(hostPath.c_str(), n.c_str(), value.data(), value.size(), 0) != 0)
        throw std::runtime_error("setxattr failed: " + hostPath);
}

// "/tmp/a" becomes "C:\tmp\a"; an empty path gives "C:\", the same as "/".
std::string progPath(const std::string& hostPath) {
    std::string out = "C:";
    for (char c : hostPath) out += c == '/' ? '\\' : c;
    if (out == "C:") out = "C:\\";
    return out;
}

// A line feed ends a line and does not start another: "a\n\nb" gives "a", "" and "b", while "a\n"
// gives only "a" and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> RunResult::outLines() const { return splitLines(out); }
std::vector<std::string> RunResult::errLines() const { return splitLines(err); }

// Starts from the test's own environment, leaves out TZ, the dropped prefixes and each name that
// `env` mentions, then adds TZ=UTC and the settings in `env`. Inherited A=1 with `env` holding
// "A=2" leaves only A=2; with "-A" it leaves no A.
std::vector<std::string> childEnvironment(const std::vector<std::string>& env,
                                          const std::vector<std::string_view>& dropPrefixes) {
    std::vector<std::string> envv;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        std::string name = s.substr(0, s.find('='));
        bool drop = name == "TZ";
        for (std::string_view prefix : dropPrefixes)
            if (name.starts_with(prefix)) drop = true;
        for (const std::string& x : env) {
            std::string xn = x[0] == '-' ? x.substr(1) : x.substr(0, x.find('='));
            if (xn == name) drop = true;
        }
        if (!drop) envv.push_back(s);
    }
    envv.push_back("TZ=UTC");
    for (const std::string& x : env)
        if (x[0] != '-') envv.push_back(x);
    return envv;
}

// The pointers lead into the strings of `texts`, so that vector must outlive them and stay
// unchanged while they are used. The null at the end is how execve finds the end of the list.
std::vector<char*> execPointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    p.reserve(texts.size() + 1);
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// The copy is made on the first call and reused by later ones; the static directory is removed
// when the test program exits normally.
const std::string& binaryForAnyUser() {
    static TempDir dir;
    static const std::string binary = [] {
        const fs::path from = fs::path(TOLVAN_BINARY).parent_path();
        for (const char* name : {"tolvan", "eautil.exe", "tolvan.Cfg"})
            if (fs::exists(from / name))
                fs::copy_file(from / name, fs::path(dir.path()) / name, fs::copy_options::overwrite_existing);
        // mkdtemp makes a directory only its owner can enter, so the others are given read and
        // search rights here.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        return dir.path() + "/tolvan";
    }();
    return binary;
}

namespace {
const char* const kInstallManifest = TOLVAN_BUILD_DIR "/install_manifest.txt";
}  // namespace

// An absent manifest and an empty one both read as empty text, so `had_` keeps them apart for the
// destructor.
KeptInstallManifest::KeptInstallManifest()
    : had_(fs::exists(kInstallManifest)), text_(readHostFile(kInstallManifest)) {}

// Puts the earlier text back, or removes the manifest if there was none before.
KeptInstallManifest::~KeptInstallManifest() {
    std::error_code ec;
    if (had_)
        std::ofstream(kInstallManifest, std::ios::binary | std::ios::trunc) << text_;
    else
        fs::remove(kInstallManifest, ec);
}

bool isRoot() { return ::geteuid() == 0; }

int ordinaryUser() { return isRoot() ? 65534 : -1; }

// Does nothing unless the tests run as root. A symbolic link itself changes owner, not its target.
void giveToOrdinaryUser(const std::string& hostPath) {
    if (isRoot() && ::lchown(hostPath.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("lchown failed: " + hostPath);
}

// A file that cannot be opened reads as empty text, with no error raised.
std::string readHostFile(const std::string& hostPath) {
    std::ifstream f(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// readdir promises no order, so the names are sorted to let tests compare whole lists. A directory
// that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& hostDir) {
    std::vector<std::string> r;
    if (DIR* d = ::opendir(hostDir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") r.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// Returns as soon as the child is forked; the caller must pass the pid to waitTolvan to get the
// status and free the process entry. A failure inside the child shows only as its status: 126 when
// an output cannot be opened, 127 when the directory change or the start fails.
int startTolvan(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env,
                const std::string& outPath, const std::string& errPath, const ChildSetup& setup) {
    std::vector<std::string> envv = childEnvironment(env);
    int gone[2] = {-1, -1};
    if (setup.stdoutBrokenPipe) {
        if (pipe(gone) != 0) throw std::runtime_error("pipe failed");
        // With the read end closed before the fork, neither process holds a reader, so the child's
        // writes to standard output meet a broken pipe.
        close(gone[0]);
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::string out = setup.stdoutPath.empty() ? outPath : setup.stdoutPath;
        int o = setup.stdoutBrokenPipe
                    ? gone[1]
                    : open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errPath.empty() ? "/dev/null" : errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        setsid();
        // Zero is a real limit and a negative value means none. The limit survives execve, so it
        // holds for the program, its redirected output files included.
        if (setup.fileSizeLimit >= 0) {
            struct rlimit rl = {rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The directory changes only after the output files are open, so relative output paths
        // count from the test's directory, not from `cwd`.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<std::string> argv{TOLVAN_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        execve(argv[0].c_str(), execPointers(argv).data(), execPointers(envv).data());
        _exit(127);
    }
    if (gone[1] >= 0) close(gone[1]);
    return int(pid);
}

// A wait cut short by a signal is taken up again; another failure, such as a pid already waited
// for, gives -1.
int waitTolvan(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult runTolvanWith(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& env, const ChildSetup& setup) {
    TempDir files;
    const std::string out = files.join("out"), err = files.join("err");
    RunResult r;
    r.status = waitTolvan(startTolvan(args, cwd, env, out, err, setup));
    // When `setup` sends standard output elsewhere, the "out" file is never made and `r.out` stays
    // empty.
    if (setup.stdoutPath.empty() && !setup.stdoutBrokenPipe) r.out = readHostFile(out);
    r.err = readHostFile(err);
    return r;
}

RunResult runTolvan(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env) {
    return runProgram(TOLVAN_BINARY, args, cwd, env);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& env) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envv = childEnvironment(env);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // Descriptors 1 and 2 now hold the pipes, so the originals are closed and the program does
        // not inherit spare ends.
        close(outPipe[1]);
        close(errPipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // No controlling terminal, so that console copies go to stderr.
        setsid();
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        execve(argv[0].c_str(), execPointers(argv).data(), execPointers(envv).data());
        _exit(127);
    }
    // The parent must give up its write ends before collecting: while it held them, the pipes
    // would never report their end and collectChild would wait for ever.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult r;
    r.status = collectChild(pid, outPipe[0], errPipe[0], 0, r.out, r.err);
    return r;
}

// Watches both pipes at once, so a child that fills one is not stuck while the other is being
// read. It takes over both descriptors and closes them, appends to `out` and `err`, and reaps the
// child. A timeout of zero or less means no limit.
int collectChild(int pid, int outFd, int errFd, int timeoutSeconds, std::string& out, std::string& err,
                 bool* timedOut) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buf[65536];
    if (timedOut) *timedOut = false;
    while (open > 0) {
        int wait = -1;
        if (timeoutSeconds > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (timedOut) *timedOut = true;
                // The child leads its own group after setsid, so the negative pid also reaches
                // processes it started within that group. The second call covers a child that has
                // not yet got so far.
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                break;
            }
            wait = int(left.count());
        }
        int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers are gone may report only POLLHUP, so that must lead to a read
            // too; the read then returns 0 and the stream is closed below.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? out : err).append(buf, size_t(n));
            }
        }
    }
    // Only a loop left early, by the time limit or a failed poll, still has descriptors to close
    // here.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes two files of 32 blocks each. A line is 55 bytes and a block ends with the line that
// reaches 1048576, so it holds 19066 whole lines, 1048630 bytes. The returned search items occur
// in none of them.
std::string makeSlowSearchTree(const std::string& hostDir) {
    // Text lines that the search reads one by one, many times over.
    const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    for (const char* name : {"big0.txt", "big1.txt"}) {
        std::ofstream f(hostDir + "/" + name, std::ios::binary);
        for (int i = 0; i < 32; ++i) f << block;
    }
    std::string items;
    // The two closing letters make the 60 items distinct: 0 gives "zebraaa", 26 gives "zebraab"
    // and 27 gives "zebrabb".
    for (int i = 0; i < 60; ++i)
        items += (i ? ";" : "") + std::string("zebra") + char('a' + i % 26) + char('a' + i / 26);
    return items;
}

// The attributes go on directories only, once these exist, since setDosAttr throws on a missing
// path. The inner s/hs carries the bits of both e and s: 0x02 and 0x04 make 0x06.
void buildWalkTree(const TempDir& t) {
    t.file("a.txt", "12345");
    t.file("b/c.txt", "x");
    t.dir("b/d");
    t.file("e/f.txt");
    t.file("s/g.txt");
    t.file("s/hs/h.txt");
    setDosAttr(t.join("e"), 0x02);
    setDosAttr(t.join("s"), 0x04);
    setDosAttr(t.join("s/hs"), 0x06);
}

}  // namespace tolvan::test
