// Helpers for tests: temporary directory trees with set times, attributes
// and EAs, running the real tolvan binary, and capturing channel output.
#pragma once

#include <string>
#include <vector>

namespace tolvan::test {

// A temporary directory removed (recursively) on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }   // host path, no trailing '/'
    // Creates a file (and missing parent directories) with the given content.
    std::string file(const std::string& rel, const std::string& content = "") const;
    std::string dir(const std::string& rel) const;
    std::string join(const std::string& rel) const { return path_ + "/" + rel; }
private:
    std::string path_;
};

// Sets the modification and access times (seconds since the epoch, UTC).
void setMtime(const std::string& hostPath, long long epochSeconds);
// Seconds since the epoch of a UTC date and time.
long long utcTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
// Sets user.DOSATTRIB to "0x%x".
void setDosAttr(const std::string& hostPath, unsigned attr);
// Sets a user.* extended attribute.
void setEa(const std::string& hostPath, const std::string& name, const std::string& value);
// Program-side path of a host path on drive C: ("/tmp/x" -> "C:\tmp\x").
std::string progPath(const std::string& hostPath);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};
// Runs build/tolvan with the arguments (no shell) in `cwd`, with TZ=UTC
// and the extra environment entries ("NAME=value"; "NAME=" removes NAME... no:
// an entry "-NAME" removes NAME from the environment).
RunResult runTolvan(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::vector<std::string>& env = {});

std::vector<std::string> splitLines(const std::string& text);

}  // namespace tolvan::test
