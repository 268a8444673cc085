// Command-line and default-argument parsing: tokens, help requests,
// directory arguments, option matching and validation, the editing forms,
// and the post-parse steps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/run.h"

namespace tolvan {

// The request parsers that end the parse: they fill the records of the
// report writer (/List:) and of the gathering (/Dir:), so the driver hands
// them in.
struct RequestParsers {
    void (*listRequests)() = nullptr;
    void (*dirRequests)() = nullptr;
};

// Parses run.finalLine in normal mode; ends the run on the first error.
// The list requests, then the directory requests are parsed after every
// option is checked, before the EA CRC set-up.
void setupDefArgsAndParse(const RequestParsers& parsers);
// The same in snapshot-compare mode, where only list requests are parsed
// (before the /Crlp: and /Crls: lists are read).
void setupDefArgsAndParseSSc(void (*listRequests)());

// The first half of both: defaults, tokens, help, directory arguments and
// the main loop that stores every option value; no post-parse step.
void parseOptionTokens(bool snapshotMode);

// The tokens of a line: quotes honoured and dropped, blanks outside quotes
// separate. An unmatched quote ends the run with message 110.
std::vector<std::string> commandTokens(std::string_view line);

// Whether a directory argument of the last parse is a path as a whole (a
// host path taken, or an argument after "--"): no '/' in it starts a DORA
// option.
bool isWholePath(std::string_view element);

// The line that tells how to give a host path that a valid reading of the
// program's grammar hides: its program form, or after "--".
std::string hostPathHint(std::string_view typed, std::string_view programPath);
// Writes that line on standard error; the hint at the end of a failed run
// then leaves the typed text out.
void noteHiddenHostPath(std::string_view typed, std::string_view programPath);

// Reads a list value whose elements are separated by 0x01 (an element
// beginning with 0x04 names an include file). Elements go to `out` unless
// countOnly; `count` (when given) counts them; resetCount sets it to 0 for
// an empty text.
struct ListOptionRead {
    std::string_view text = {};
    std::string_view optionName = {};
    std::vector<std::string>* out = nullptr;
    int* count = nullptr;
    bool noChecks = false;
    bool countOnly = false;
    bool refuseInclude = false;  // an include file ends the run with 113
    bool resetCount = true;
};
void readListOption(const ListOptionRead& r);

// Values the parse keeps for later phases.
struct ParseState {
    std::string tolvanMon;  // environment variable tolvanMon ("" when unset), for the monitor pipe
    // The typed tokens that named a host path and were taken as it or told
    // about in a note; the hint at the end of a run leaves them out.
    std::vector<std::string> hostTokensSeen;
    // The directory arguments that are paths as a whole (a host path taken,
    // or an argument after "--"), so that no '/' in them is read as a DORA
    // option.
    std::vector<std::string> wholePaths;
};
// The run's ParseState (base/run.h).
inline ParseState& parseState() { return currentRun().parseState.get(); }

// Set-up of the extended-attribute CRCs: the utility and its temporary
// files. The names are "(notActive)" unless /Ecrc: is Y.
struct EaCrcSetup {
    std::string utilityPath;  // ...\eautil.exe
    std::string tempDir;      // the chosen temporary directory, ending in '\'
    std::string tempName1 = "(notActive)", tempName2 = "(notActive)", tempName3 = "(notActive)";
};
// The run's EaCrcSetup (base/run.h).
inline EaCrcSetup& eaCrcSetup() { return currentRun().eaCrcSetup.get(); }

}  // namespace tolvan
