// Option tables. Every setting is an option whose value is a text; the
// normal-mode and the snapshot-mode tables give each its default, alias and
// value spec. The values themselves live in the slots of
// base/option_values.h.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/option_values.h"

namespace tolvan {

struct OptionEntry {
    const char* optname;  // "/Dir:", "/Lfa", or "HEADING"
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
