// Placeholder until the field-settings string is written.
#include "options/field_settings.h"

namespace tolvan {
FieldSettingsStrings fieldSettings;
std::string buildFieldSettings(bool) { return {}; }
char optValue(std::string_view, const std::string&) { return '0'; }
void setOption(std::string&, std::string_view, char) {}
void setAllOptions(std::string&, char) {}
void setOptionList(std::string&, std::string_view, char) {}
std::string nonZeroSummary(const std::string&) { return {}; }
void finishFieldSettings(std::string&, bool) {}
}  // namespace tolvan
