// The field-settings string: the one-character /Lf and /Lr settings kept
// together, 6 characters per entry ("/Lfa 5", "/Lrab0"), in a fixed order
// per mode. Reports keep their settings in one of these.
#pragma once

#include <string>
#include <string_view>

#include "base/run.h"

namespace tolvan {

struct FieldSettingsStrings {
    std::string outOfBox;  // built right after the defaults are loaded
    std::string run;       // built after parsing and the bare-listing step
};
// The run's FieldSettingsStrings (base/run.h).
inline FieldSettingsStrings& fieldSettings() { return currentRun().fieldSettings.get(); }

// Builds a string from the current option values.
std::string buildFieldSettings(bool snapshotMode);
// The value character of an option ("Lfm", "Lrdi"); message 121 if absent.
char optValue(std::string_view name, const std::string& fs);
void setOption(std::string& fs, std::string_view name, char ch);
void setAllOptions(std::string& fs, char ch);
// names: concatenated 5-character entries ("/Lfa /Lrab").
void setOptionList(std::string& fs, std::string_view names, char ch);
// "/Lfa5/Lfd/..." for every entry whose value is not '0'.
std::string nonZeroSummary(const std::string& fs);
// Replaces every '*' by the option's out-of-the-box default.
void finishFieldSettings(std::string& fs, bool snapshotMode);

}  // namespace tolvan
