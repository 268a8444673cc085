// The symbol table of a run: the configuration file's and the built-in
// symbolics in definition order and sorted, the values the run reads back
// (temporary directory, default arguments, skipped drives), the current
// drive and directory, and the drive lists, filled lazily.
#pragma once

#include <string>
#include <vector>

#include "base/run.h"

namespace tolvan {

// The settings that the reserved definitions of the configuration carry
// (the temporary directory and the skipped drives once substituted).
struct CfgReserved {
    bool haveTmpDir = false, haveDefArgs = false, haveDefArgsSscm = false, haveSkipDrvs = false;
    std::string tmpDir, defArgs, defArgsSscm, skipDrvs;
};

struct SymbolState {
    std::vector<std::string> defOrder;  // "name:value" records in definition order
    std::vector<std::string> sorted;    // sorted copy
    std::string cfgPath, cfgDir, cfgEnv;
    CfgReserved reserved;  // the reserved definitions' values
    std::string envDefArgs, envDefArgsSscm, envSkipDrvs, envStartup, envCfg;
    std::string currentDriveRoot;  // "X:\"
    std::string currentDir;        // "X:\path\"
    std::string searchPathValue;   // last /$$.#path$/ value
    std::string drvRoots = "(not referenced)", drvs = "(not referenced)", lclDrvRoots = "(not referenced)",
                lclDrvs = "(not referenced)", rmtDrvRoots = "(not referenced)", rmtDrvs = "(not referenced)",
                allDrvRoots = "(not referenced)", allDrvs = "(not referenced)";
    bool snapshotMode = false;
    char currentDrive = 'C';  // letter of the current drive
    bool cfgFound = false;    // the configuration file was read
};
// The run's SymbolState (base/run.h).
inline SymbolState& symbols() { return currentRun().symbols.get(); }

}  // namespace tolvan
