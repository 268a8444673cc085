// Built-in symbolics, the configuration file's symbolics, the command line
// to parse, and symbolic substitution.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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
    char currentDrive = 'C';             // letter of the current drive
    bool cfgFound = false;               // the configuration file was read
};
extern SymbolState symbols;

// Builds the symbol table and run.typedLine/combinedLine/finalLine.
int buildSymbols(bool snapshotMode);

// The symbolics of one LIBPATH extension ("Begin" or "End"), appended to
// the definition-order records: the plain and escapetized forms only when
// the value is set and not empty, the doubly marked form always.
void appendLibPathSymbols(std::string_view which, const std::optional<std::string>& value);

}  // namespace tolvan
