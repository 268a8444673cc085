// Date-range expressions of /Srd: against the run's fixed date.
#include "config/date_range.h"
#include "fuzz/fuzz_support.h"
#include "options/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    fuzz::FuzzRun runOne;
    runOne([&] {
        loadDefaults(normalTable());
        evalDateRange(fuzz::textOf(data, size));
    });
    return 0;
}
