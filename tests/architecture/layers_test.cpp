// The folder ranks of ARCHITECTURE.md hold in the sources: every include
// of a project header points to the same folder or to a lower rank, the
// layer's internal header stays inside src/os/, and only src/os/ includes
// system headers of file, directory, process, socket, xattr, spawn or
// thread access.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// TOLVAN_SOURCE_DIR has to be defined by the build. The rank table and the scanned sources are
// both looked up below this folder.
const fs::path kTop = TOLVAN_SOURCE_DIR;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Folder -> rank, from the table rows "| 3 | `drives` | ... |".
std::map<std::string, int> ranks() {
    std::map<std::string, int> r;
    // A row counts only if its first cell is a number and its second a name in backquotes made of
    // lower-case letters and underscores, which leaves out the table's heading and separator rows.
    std::regex row(R"(^\| *(\d+) *\| *`([a-z_]+)` *\|)");
    std::istringstream in(readText(kTop / "ARCHITECTURE.md"));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // If a folder is listed twice, the later row wins.
        if (std::regex_search(line, m, row)) r[m[2]] = std::stoi(m[1]);
    }
    return r;
}

struct Include {
    std::string file;  // relative to src/
    int line;
    std::string target;
    bool system;
};

std::vector<Include> includes() {
    std::vector<Include> r;
    // The # must be the first thing on the line after blanks, so an include behind // is not
    // collected.
    std::regex inc(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (const auto& e : fs::recursive_directory_iterator(kTop / "src")) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
        std::istringstream in(readText(e.path()));
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            std::smatch m;
            if (std::regex_search(line, m, inc))
                r.push_back({fs::relative(e.path(), kTop / "src").generic_string(), n, m[2], m[1] == "<"});
        }
    }
    return r;
}

// A path without a slash comes back whole: "os/layer.h" gives "os", but "main.cpp" gives
// "main.cpp", which cannot be a ranked folder.
std::string folderOf(const std::string& path) { return path.substr(0, path.find('/')); }

TEST(Layers, EveryFolderHasARank) {
    auto r = ranks();
    // Stops here when the table could not be read, as otherwise each folder would be reported as
    // unranked.
    ASSERT_GE(r.size(), 10u) << "the rank table of ARCHITECTURE.md was not found";
    for (const auto& e : fs::directory_iterator(kTop / "src")) {
        if (e.is_directory()) {
            EXPECT_TRUE(r.count(e.path().filename())) << e.path().filename() << " has no rank";
        }
    }
}

TEST(Layers, IncludesPointDown) {
    auto r = ranks();
    for (const Include& i : includes()) {
        if (i.system) continue;
        std::string from = folderOf(i.file), to = folderOf(i.target);
        if (i.target.find('/') == std::string::npos) {
            ADD_FAILURE() << i.file << ":" << i.line << " includes \"" << i.target << "\" without its folder";
            continue;
        }
        if (i.target == "os/layer.h") {
            EXPECT_EQ(from, "os") << i.file << ":" << i.line << " includes the layer's internal header";
        }
        if (from == to) continue;
        // Both ranks must exist before the operator[] calls below, which would insert a missing
        // folder with rank 0. The comparison is strict, so two different folders of equal rank may
        // not include each other.
        ASSERT_TRUE(r.count(from) && r.count(to)) << i.file << " -> " << i.target;
        EXPECT_LT(r[to], r[from]) << i.file << ":" << i.line << " includes " << i.target << " (rank " << r[to]
                                  << ") from rank " << r[from];
    }
}

TEST(Layers, SystemAccessOnlyInTheLayer) {
    // The whole target has to match and the .h is optional, so <thread> and <signal.h> are both
    // caught while <fstream> passes.
    const std::regex access(
        R"(^(dirent|fcntl|unistd|spawn|poll|pthread|thread|sched|signal|csignal|termios|filesystem|ftw|fts|glob|wordexp|)"
        R"(sys/(stat|types|socket|xattr|wait|mman|un|poll|epoll|select|statvfs|statfs|vfs|resource|sysinfo|utsname|)"
        R"(syscall|ioctl|time|inotify|sendfile|file|prctl|ptrace)|netinet/.*|arpa/.*|linux/.*)(\.h)?$)");
    for (const Include& i : includes()) {
        if (!i.system || folderOf(i.file) == "os") continue;
        EXPECT_FALSE(std::regex_match(i.target, access)) << i.file << ":" << i.line << " includes <" << i.target << ">";
    }
}

}  // namespace
