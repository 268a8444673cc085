// Placeholder until the symbol table is written.
#include "config/symbols.h"

#include "run/run_state.h"

namespace tolvan {
SymbolState symbols;
int buildSymbols(bool) {
    run.typedLine = run.sys.argumentText;
    run.combinedLine = run.typedLine;
    run.finalLine = run.typedLine;
    return 0;
}
}  // namespace tolvan
