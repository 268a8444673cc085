// Built-in symbolics, the configuration file's symbolics, the command line
// to parse, and symbolic substitution.
#pragma once

#include <string>
#include <vector>

namespace tolvan {

struct SymbolState {
    std::vector<std::string> defOrder;   // "name:value" records in definition order
    std::vector<std::string> sorted;     // sorted copy
    std::string cfgPath, cfgDir, cfgEnv;
    std::string tmpDirValue;             // /$tolvantmp$/ value (substituted)
    std::string defArgsValue;            // /$tolvanDefArgs$/ value
    std::string defArgsSscmValue;        // /$tolvanDefArgsSscm$/ value
    std::string skipDrvsValue;           // /$tolvanSkipDrvs$/ value (substituted)
    bool haveTmpDir = false, haveSkipDrvs = false;
    std::string envDefArgs, envDefArgsSscm, envSkipDrvs, envStartup, envCfg;
    std::string currentDriveRoot;        // "X:\"
    std::string currentDir;              // "X:\path\"
    std::string searchPathValue;         // last /$$.#path$/ value
    std::string drvRoots = "(not referenced)", drvs = "(not referenced)",
                lclDrvRoots = "(not referenced)", lclDrvs = "(not referenced)",
                rmtDrvRoots = "(not referenced)", rmtDrvs = "(not referenced)",
                allDrvRoots = "(not referenced)", allDrvs = "(not referenced)";
    bool snapshotMode = false;
};
extern SymbolState symbols;

// Builds the symbol table and run.typedLine/combinedLine/finalLine.
int buildSymbols(bool snapshotMode);

}  // namespace tolvan
