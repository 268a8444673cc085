// Helpers for tests on real Linux trees: a tree holding what Linux allows
// and the original systems did not (names that differ only in case, with
// wildcard or control characters, paths deeper than the path limit, links
// of every kind, pipes and sockets), the host's own count of a tree made
// without the program's layer, and runs of the binary with a hard time
// limit, optionally as an ordinary user.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tolvan::test {

// What the host holds below a root, counted with openat/fstatat from the
// root down, no link followed: directories (the root included), other
// entries, and the bytes of the other entries (lstat sizes). `names` maps
// every entry's path relative to the root, in the program's form (`\`
// between components, a `\` of a name shown as `/`, control characters as
// `?`), to the number of entries that have it.
struct HostCount {
    long dirs = 0;
    long others = 0;
    long long bytes = 0;
    std::map<std::string, int> names;
};
HostCount countHost(const std::string& root);

// Writes a file below a directory, by name (any bytes but '/' and 0).
void put(const std::string& dir, const std::string& name, const std::string& content);

// Removes a tree of any depth (the standard library's removal stops at the
// path limit).
void removeTree(const std::string& root);

// The tree of the real-tree tests below `root`, which exists. `fifoWriter`
// receives a descriptor that holds the tree's pipe open for writing (it
// never writes); the caller closes it. `deep` adds the path deeper than the
// system's path limit.
void buildLinuxTree(const std::string& root, int& fifoWriter, bool deep = true);

struct RunOptions {
    std::string cwd;
    std::vector<std::string> env;  // as runTolvan takes them
    int timeoutSeconds = 0;        // 0: the default (10 s, 30 s under the sanitizers)
    int uid = -1;                  // run as this user (and its group) when set
    // Resource limits (RLIMIT_*, soft and hard) set in the child before it runs.
    std::vector<std::pair<int, long>> limits;
};
// Runs build/tolvan like runTolvan, killed when it outlives the time limit
// (status 137 then, and `timedOut`).
struct LimitedRun : RunResult {
    bool timedOut = false;
};
LimitedRun runLimited(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace tolvan::test
