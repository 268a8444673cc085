// Parsers of structured option values: the list readers, the /Sch:
// parser, the /Dumpo: parsers, the letter-set validator and the flag
// expansion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// Normalised letter set of an option value, or an error text beginning
// with '!'. optionName selects the letters ("/a", "/o", "/Lxlo:", ...).
std::string letterSetValidator(std::string_view value, std::string_view optionName);
// kind 3: /Lxuf: (KDSCZBA), kind 4: /Mf: (BCZYXR2).
std::string flagExpansion(std::string_view value, int kind);
// /Lxcf: compare fields (DAZBSCK).
std::string compareFieldExpansion(std::string_view value);

// If token begins with name (exact case), out := rest and true.
bool takeOptionValue(std::string_view token, std::string_view name, std::string& out);

// List readers. The /Wc: reader always leaves at least one (empty) pattern
// when not countOnly. processed receives the escape-passed value.
void wcReader(std::string_view label, bool countOnly, std::string_view value, std::string& processed,
              std::vector<std::string>* list, int* count);
void srdReader(bool countOnly, std::string_view value, std::string& processed, std::vector<std::string>* list,
               int* count);
void xr1Reader();
void xr2Reader();
void crlpReader();
void crlsReader();
void schParser();
void dumpoParser();
void dumpoParserSSc();

}  // namespace tolvan
