// Option values: one slot per option (rows of the two tables that share a
// name share it), and a second slot for options with a processed form.
// They are filled once by the parser and read by every part of the run.
#pragma once

#include <array>
#include <string>

#include "base/option_ids.h"
#include "base/run.h"

namespace tolvan {

// Option value slots.
struct OptionValues {
    std::array<std::string, kOptCount> value;
    std::array<std::string, kOptCount> second;
    std::string mfFlags;      // expanded /Mf: flags (letters of BCZYXR2 left on)
    std::string dumpoSuffix;  // "/C" when /Dumpo: was given with it
    long schml = 1500;        // /Schml: as a number

    // The value of an option as given.
    const std::string& of(Opt o) const { return value[static_cast<size_t>(o)]; }
    // Its first character, or '\0' when empty.
    char letter(Opt o) const { return of(o).empty() ? '\0' : of(o)[0]; }
    // The processed form when the option has one, else the value.
    const std::string& processed(Opt o) const;
};
// The run's OptionValues (base/run.h).
inline OptionValues& optionValues() { return currentRun().optionValues.get(); }

// True for options whose processed form lives in a distinct second slot.
bool hasSecondSlot(Opt o);

inline std::string& optSlot(Opt o) { return optionValues().value[static_cast<size_t>(o)]; }
inline const std::string& ov(Opt o) { return optionValues().of(o); }
// The processed form when the option has one, else the value.
inline const std::string& ov2(Opt o) { return optionValues().processed(o); }
inline std::string& secondSlot(Opt o) { return optionValues().second[static_cast<size_t>(o)]; }
// First character of the value, or '\0' when empty.
inline char ovc(Opt o) { return optionValues().letter(o); }

}  // namespace tolvan
