#include "app/pager_run.h"

#include <cstring>
#include <vector>

#include "os/os.h"

namespace tolvan {

namespace {

void complain(const std::string& text) {
    os::OutStream& err = os::OutStream::standardError();
    err.write("tolvanm: " + text + "\n");
    err.flush();
}

}  // namespace

std::string choosePager(const std::optional<std::string>& pagerVariable, bool lessOnPath) {
    if (pagerVariable && pagerVariable->find_first_not_of(" \t") != std::string::npos) return *pagerVariable;
    return lessOnPath ? "less" : "more";
}

int pagerMain(int argc, char** argv) {
    const std::string dir = os::ownHostDirectory();
    if (dir.empty()) {
        complain("cannot find the directory of this program");
        return 127;
    }
    std::vector<std::string> args{dir + (dir == "/" ? "tolvan" : "/tolvan")};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // A pager owns the screen: no progress line on it.
    os::setEnvironment("tolvanProgress", "0");
    if (!os::isTerminal(os::StdChannel::Out)) {
        int err = os::replaceProcess(args);
        complain("cannot run " + args[0] + ": " + std::strerror(err));
        return 127;
    }
    const char* pagerName = "PAGER";
    const std::string pager = choosePager(os::getEnv(pagerName), os::onSearchPath("less"));
    os::PagedRun r = os::runThroughPager(args, pager);
    if (r.status < 0) {
        complain(r.pagerStatus < 0 ? "cannot start the pager '" + pager + "'" : "cannot run " + args[0]);
        return 127;
    }
    // The shell could not run the pager at all: the output was not seen.
    if (r.pagerStatus == 126 || r.pagerStatus == 127) {
        complain("cannot run the pager '" + pager + "'");
        return 127;
    }
    if (r.endedByPipe) return 0;  // the user quit the pager early
    return r.status;
}

}  // namespace tolvan
