// Mutable state at namespace scope: the library's writable data (.data and
// .bss; .data.rel.ro holds constant tables) may hold only the installed run,
// the system layer's process records and a few process-wide caches. A
// record of one run belongs in the Run (src/base/run.h).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tolvan {
namespace {

// Every writable object of the program's namespace outside the run, each
// with why it outlives a run.
const std::set<std::string> kAllowed = {
    // The run installed by the innermost RunScope, and the process record
    // (the run mutex) that outlives it.
    "tolvan::detail::currentRun",
    "tolvan::processRecord()::record",

    // Process-wide caches, filled once and the same for every run.
    "tolvan::(anonymous namespace)::powersOfX()::table",       // CRC combination table
    "tolvan::(anonymous namespace)::printableTable()::table",  // character classes of the JSON text
    "tolvan::crc32HasClmul()::has",                            // what the processor offers
    "tolvan::crc32HasWideClmul()::has",                        // ... and its 256-bit products
    "tolvan::os::usableProcessors()::count",                   // affinity and cgroup quota
    "tolvan::os::(anonymous namespace)::display()::d",         // the locale's character widths
    "tolvan::os::DirSearch::unexaminedEntries() const::none",  // an empty list returned by reference

    // Set once by the program entry before any run: the gathering's
    // start-path resolution that configuration calls.
    "tolvan::(anonymous namespace)::startPathResolver",

    // The monitor's thread and how the end of the run reaches it: never
    // destroyed, so a thread still waiting for a client when the process
    // ends finds them.
    "tolvan::(anonymous namespace)::monitor",
    "tolvan::(anonymous namespace)::control()::c",

    // The system layer's process records: its drive table, descriptor
    // table and listing cache, the standard streams, the table of raw
    // calls that tests replace, the mount table.
    "tolvan::os::layer()::l",
    "tolvan::os::detail::installedSys",
    "tolvan::os::OutStream::console()::s",
    "tolvan::os::OutStream::standardError()::s",
    "tolvan::os::OutStream::standardOutput()::s",
    "tolvan::os::(anonymous namespace)::failures()::r",
    "tolvan::os::(anonymous namespace)::mountTableMu()::m",
    "tolvan::os::(anonymous namespace)::mountTableOverride()::t",
    "tolvan::os::(anonymous namespace)::ahead()::a",  // the read-ahead workers
    // Signals, the child process and the clean-up list, which a signal
    // handler and the exit handler walk whatever the run is doing.
    "tolvan::os::(anonymous namespace)::childMutex",
    "tolvan::os::(anonymous namespace)::exitMutex",
    "tolvan::os::(anonymous namespace)::ctrlCFd",
    "tolvan::os::(anonymous namespace)::eraseLength",
    "tolvan::os::(anonymous namespace)::eraseText",
    "tolvan::os::(anonymous namespace)::forwardedSignal",
    "tolvan::os::(anonymous namespace)::mainThread",
    "tolvan::os::(anonymous namespace)::waitedSignals",
    "tolvan::os::(anonymous namespace)::runningChild",
    "tolvan::os::(anonymous namespace)::registerExitHandler()::once",
    "tolvan::os::(anonymous namespace)::startSignalThread()::started",
    "tolvan::os::(anonymous namespace)::tempCount",
    "tolvan::os::(anonymous namespace)::tempHead",
    // The monitor pipe's sockets, removed by the exit handler too.
    "tolvan::os::(anonymous namespace)::pipeCreation()::m",
    "tolvan::os::(anonymous namespace)::pipeSlots",
    "tolvan::os::(anonymous namespace)::pipesEnded",
    "tolvan::os::endPipes()::ending",
    "tolvan::os::socketsBinding",
    "tolvan::os::socketsEnding",
};

// The demangled names of the library's objects in .data and .bss.
std::set<std::string> writableObjects(const std::string& library) {
    test::RunResult r = test::runProgram("/bin/sh", {"-c", "objdump -t '" + library + "' | c++filt"});
    EXPECT_EQ(0, r.status) << r.err;
    std::set<std::string> names;
    for (const std::string& line : r.outLines()) {
        // "0000000000000000 l     O .bss	0000000000000008 name"
        size_t o = line.find(" O ");
        if (o == std::string::npos) continue;
        size_t sec = line.find_first_not_of(' ', o + 3);
        size_t tab = line.find('\t', sec);
        if (sec == std::string::npos || tab == std::string::npos) continue;
        std::string section = line.substr(sec, tab - sec);
        bool writable = section.rfind(".data", 0) == 0 || section.rfind(".bss", 0) == 0;
        if (!writable || section.rfind(".data.rel.ro", 0) == 0) continue;
        size_t name = line.find(' ', tab + 1);
        if (name == std::string::npos) continue;
        std::string n = line.substr(name + 1);
        if (n.rfind("tolvan::", 0) != 0) continue;  // the C++ runtime's own, guard variables
        // Compilers differ in the ABI tags they name ("[abi:cxx11]").
        for (size_t tag; (tag = n.find("[abi:")) != std::string::npos;) n.erase(tag, n.find(']', tag) + 1 - tag);
        names.insert(n);
    }
    return names;
}

TEST(GlobalState, OnlyTheRunAndProcessRecordsAreWritable) {
    if (test::runProgram("/bin/sh", {"-c", "command -v objdump"}).status != 0)
        GTEST_SKIP() << "objdump (binutils) is not installed";
    std::set<std::string> seen = writableObjects(std::string(TOLVAN_BUILD_DIR) + "/libtolvan_core.a");
    ASSERT_FALSE(seen.empty()) << "no symbols read: has the library moved?";
    std::vector<std::string> extra;
    for (const std::string& n : seen)
        if (!kAllowed.count(n)) extra.push_back(n);
    EXPECT_TRUE(extra.empty()) << "state outside the run (move it into Run, src/base/run.h):\n"
                               << testing::PrintToString(extra);
    EXPECT_TRUE(seen.count("tolvan::detail::currentRun"));
}

}  // namespace
}  // namespace tolvan
