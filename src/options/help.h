// Help texts and the option dump, both generated from the option tables.
#pragma once

#include <span>
#include <string>

namespace tolvan {

// Write the help and end the run with status 0.
[[noreturn]] void showHelp(bool extended);
[[noreturn]] void showHelpSSc(bool extended);
// The short usage of --help (normal or snapshot-compare mode) and the
// version of --version and -V, on the current output; both end the run
// with status 0.
[[noreturn]] void showUsage(bool snapshotMode);
[[noreturn]] void showVersion();
// Rewraps text (indent, line length) in place.
void wrapText(int indent, int lineLength, std::string& text);
// The option listings of /Dumpo:.
void dumpSettings(bool briefMode, bool sortedLong);
void dumpSettingsSSc(bool briefMode, bool sortedLong);

}  // namespace tolvan
