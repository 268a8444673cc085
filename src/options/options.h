// Option tables and option values. Every setting is an option whose value
// is a text; the normal-mode and the snapshot-mode tables give each its
// default, alias and value spec. Values live in one slot per option (rows
// of the same name share it), and options with a processed form keep it in
// a second slot.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/option_ids.h"

namespace tolvan {

struct OptionEntry {
    const char* optname;       // "/Dir:", "/Lfa", or "HEADING"
    const char* shortHelp;
    Opt slot;                  // Opt::None for rows without a value
    const char* defaultValue;  // nullptr: none
    const char* alias;         // nullptr: none
    const char* spec;          // nullptr: none
    bool isHeading() const;
};

std::span<const OptionEntry> normalTable();
std::span<const OptionEntry> snapshotTable();
// Long help text of a row (extended help).
const char* longHelp(const OptionEntry& row);
// The row of a slot in a table (first row with that slot), or nullptr.
const OptionEntry* rowOf(std::span<const OptionEntry> table, Opt slot);
// The row whose name equals `name` exactly, or nullptr.
const OptionEntry* rowNamed(std::span<const OptionEntry> table, std::string_view name);

// Option value slots.
struct OptionValues {
    std::array<std::string, kOptCount> value;
    std::array<std::string, kOptCount> second;
    std::string mfFlags;        // expanded /Mf: flags (letters of BCZYXR2 left on)
    std::string dumpoSuffix;    // "/C" when /Dumpo: was given with it
    long schml = 1500;          // /Schml: as a number
};
extern OptionValues optionValues;

// True for options whose processed form lives in a distinct second slot.
bool hasSecondSlot(Opt o);

inline std::string& optSlot(Opt o) { return optionValues.value[static_cast<size_t>(o)]; }
inline const std::string& ov(Opt o) { return optionValues.value[static_cast<size_t>(o)]; }
// The processed form when the option has one, else the value.
inline const std::string& ov2(Opt o) {
    return hasSecondSlot(o) ? optionValues.second[static_cast<size_t>(o)]
                            : optionValues.value[static_cast<size_t>(o)];
}
inline std::string& secondSlot(Opt o) { return optionValues.second[static_cast<size_t>(o)]; }
// First character of the value, or '\0' when empty.
inline char ovc(Opt o) {
    const std::string& v = ov(o);
    return v.empty() ? '\0' : v[0];
}

// Copies the default of every row with a slot into its slot.
void loadDefaults(std::span<const OptionEntry> table);
// Validates the text after an option name against the row's value grammar. Returns
// the value to store, or an error text beginning with the byte 0x08.
std::string checkValues(const OptionEntry& row, std::string_view value);
// The /00 reset of a mode's table.
void zeroOutputOptions(bool snapshotMode);
// The character set of an option's value grammar (text after '$'); name without '/'.
std::string optionChars(std::string_view name);
std::string optionCharsSSc(std::string_view name);

}  // namespace tolvan
