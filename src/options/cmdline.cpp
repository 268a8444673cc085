// Placeholder until the command-line parser is written.
#include "options/cmdline.h"

#include "options/options.h"

namespace tolvan {
void setupDefArgsAndParse() { loadDefaults(normalTable()); }
void setupDefArgsAndParseSSc() { loadDefaults(snapshotTable()); }
void readListOption(bool, bool, std::string_view, std::string_view, bool, std::vector<std::string>*, int*,
                    bool) {}
}  // namespace tolvan
