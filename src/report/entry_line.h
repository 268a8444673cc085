// The entry line of a report, the effective hint and layout, the hint
// text, and the column heading line.
#pragma once

#include <string>
#include <string_view>

#include "records/found_list.h"
#include "records/list_context.h"

namespace tolvan {

// Effective hint type digit from the report's field settings and the run's
// multiRequest and anySubdirs flags.
char effectiveHint(const std::string& fields);
// Letters of the layout whose /Lf value is above 0 (H: hint type above 0).
std::string effectiveLayout(std::string_view layout, const std::string& fields, char hintType);

// The one-character /Lf settings of a field-settings string, by the letter
// of their option ("Lfa" is 'A'); '0' for an option the string lacks. Made
// once per report, so that every entry line need not look them up.
struct LineFields {
    char v[26];
    char of(char letter) const { return v[letter - 'A']; }
};
LineFields lineFieldsOf(const std::string& fields);

struct EntryLineInput {
    long entryNumber = 0;
    const std::string* fields = nullptr;
    const FileEntry* entry = nullptr;
    std::string_view uniqueMark;
    bool hintOn = false;
    std::string_view hintText;
    bool dirSummaries = false;
    int sizeTrip = 11;
    std::string_view layout;
    const LineFields* values = nullptr;  // the settings of `fields`, when the caller has them
};
std::string entryLine(const EntryLineInput& in);

// Hint text of an entry for the context's hint type.
std::string hintText(const ListContext& ctx, const FileEntry& entry, char hintType);
// Heading word of the hint column for a hint type.
std::string hintHeadingWord(char hintType);

// Column heading line.
std::string headingLine(const std::string& fields, std::string_view hintWord, std::string_view layout);
std::string headingLineSnapshot(const std::string& fields, std::string_view layout);

}  // namespace tolvan
