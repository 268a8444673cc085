// Built-in symbolics, the configuration file's symbolics, the command line
// to parse, and symbolic substitution.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/symbol_state.h"

namespace tolvan {

// Builds the symbol table and run.typedLine/combinedLine/finalLine.
int buildSymbols(bool snapshotMode);

// The symbolics of one LIBPATH extension ("Begin" or "End"), appended to
// the definition-order records: the plain and escapetized forms only when
// the value is set and not empty, the doubly marked form always.
void appendLibPathSymbols(std::string_view which, const std::optional<std::string>& value);

}  // namespace tolvan
