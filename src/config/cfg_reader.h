// Configuration file reader: finds tolvan.Cfg, follows #include lines to
// five levels, joins continuation lines and validates every symbolic
// definition. Syntax errors end the run with status 103 and the chain of
// include lines that led to the faulty file.
#pragma once

#include "records/symbol_state.h"

#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace tolvan {

// One open file of the include stack: its path and the line reached.
struct CfgLevel {
    os::InFile file;
    std::string path;
    int line = 0;
    std::string carry;  // the start of the next line, read past a long one
};

// The main file (levels[0]) and its nested includes.
struct CfgStack {
    static constexpr int kMaxIncludeDepth = 5;
    static constexpr size_t kMaxRecord = 2047;
    std::vector<CfgLevel> levels;
    std::string cfgDir;  // drive and directory of the main file
    int recordLine = 0;  // line at which the last record started
    const std::string& path() const { return levels.back().path; }
    int line() const { return levels.back().line; }
};

// Opens the main file; returns the open code (0 on success).
int openCfgStack(CfgStack& stack, const std::string& path);

// Next line that is not an #include line: returns 0 with it, 1 at the end
// of the main file.
int readCfgLine(CfgStack& stack, std::string& line);
// Next definition (comments skipped, continuation lines joined): returns 1
// with it, 0 at the end of the main file.
int readCfgRecord(CfgStack& stack, std::string& record);

// Prints "TOLVAN103: ..." with the include chain and the tolvanProcCfg
// hint on the error channel and ends the run with status 103.
[[noreturn]] void cfgError(const CfgStack& stack, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies text without its '"' characters. Returns 1 when a quote is left
// open, -1 when quotes were present, 0 otherwise.
int stripQuotes(std::string_view text, std::string& out);
// Ends the text at its first line feed.
void cutAtNewline(std::string& text);

// Path of the configuration file: tolvanCfg, else .\tolvan.Cfg when it
// can be opened, else tolvan.Cfg in the program's directory, else in the
// first of the install's configuration directories that holds one. When
// there is none, the path beside the program (for the warning).
std::string findCfgPath(const std::string& exeDir);
// The configuration directories of an install, each ending in a
// separator: for a program in PREFIX\bin the directory PREFIX\etc\tolvan
// (\etc\tolvan when PREFIX is \usr), then the one the build was
// configured for.
std::vector<std::string> installCfgDirs(const std::string& exeDir);

// Reads every definition of the file at `path` into `records` (file
// order) and the reserved settings into `reserved`; sets `cfgDir`. A file
// that cannot be opened gives the counted TOLVAN150 warning and no
// records. Returns false in that case.
bool readCfgFile(const std::string& path, std::vector<std::string>& records, CfgReserved& reserved,
                 std::string& cfgDir);

}  // namespace tolvan
