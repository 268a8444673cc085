// Symbolic substitution: every reference /$name$/ in a text is replaced by
// its value from the sorted symbol table, again and again, so that values
// may refer to further symbolics. The drive lists and the search path are
// computed on their first reference.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

constexpr const char* kNotReferenced = "(not referenced)";
constexpr size_t kMaxSubstituted = 4095;  // longest text after substitution
constexpr int kMaxSubstitutions = 99;     // references replaced in one text
constexpr size_t kMaxSearchPath = 2048;   // longest /$$.#path$/ value
constexpr int kMaxSearchPathDirs = 100;

// True when tolvanSymProcessing asks for the substitution trace.
bool symTraceWanted();

// Replaces every reference in `text` (in place). `commandLine` allows the
// lazily computed drive lists and search path; elsewhere they end the run
// with message 125. Errors end the run with message 103.
void substituteSymbolics(std::string_view label, std::string_view context, std::string& text, bool trace,
                         bool commandLine);

// Writes a computed value into the definition-order record of `name`; an
// unknown name ends the run with message 999.
void updateSymbolValue(std::string_view name, std::string_view value);

// How getRelPathDir resolves one item: the gathering's start-path
// resolution, which answers ' ' followed by the directory for an existing
// directory. The program entry supplies it before any symbolic is
// substituted; without one no item is kept.
using StartPathResolver = std::string (*)(std::string_view spec);
void setStartPathResolver(StartPathResolver resolver);

// Keeps the items of an escape-passed list (0x01 between items) that are
// existing directories, each directory once; the result is escapetized,
// items separated by ';'.
std::string getRelPathDir(std::string_view list);

// The value of /$$.#path$/: the current directory and every existing
// directory of PATH.
std::string searchPathValue();

}  // namespace tolvan
