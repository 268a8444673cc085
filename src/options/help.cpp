// Placeholder until help and the option dump are written.
#include "options/help.h"

#include "run/messages.h"

namespace tolvan {
void showHelp(bool) { endRun(0); }
void showHelpSSc(bool) { endRun(0); }
void wrapText(int, int, std::string&) {}
void dumpSettings(bool, bool) {}
void dumpSettingsSSc(bool, bool) {}
}  // namespace tolvan
