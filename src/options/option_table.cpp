// Placeholder until the option tables are written.
#include "options/options.h"

namespace tolvan {

OptionValues optionValues;

namespace {
const OptionEntry kNormal[] = {
#include "options/option_rows.inc"
    TOLVAN_NORMAL_ROWS
};
const OptionEntry kSnapshot[] = {TOLVAN_SNAPSHOT_ROWS};
}  // namespace

bool OptionEntry::isHeading() const { return slot == Opt::None && optname[0] == 'H'; }
std::span<const OptionEntry> normalTable() { return kNormal; }
std::span<const OptionEntry> snapshotTable() { return kSnapshot; }
const char* longHelp(const OptionEntry& row) { return row.shortHelp; }
const OptionEntry* rowOf(std::span<const OptionEntry> t, Opt s) {
    for (const auto& r : t)
        if (r.slot == s) return &r;
    return nullptr;
}
const OptionEntry* rowNamed(std::span<const OptionEntry> t, std::string_view n) {
    for (const auto& r : t)
        if (n == r.optname) return &r;
    return nullptr;
}
bool hasSecondSlot(Opt) { return false; }
void loadDefaults(std::span<const OptionEntry> t) {
    for (const auto& r : t)
        if (r.slot != Opt::None && r.defaultValue) optSlot(r.slot) = r.defaultValue;
}
std::string checkValues(const OptionEntry&, std::string_view v) { return std::string(v); }
void zeroOutputOptions(bool) {}
std::string optionChars(std::string_view) { return {}; }
std::string optionCharsSSc(std::string_view) { return {}; }

}  // namespace tolvan
