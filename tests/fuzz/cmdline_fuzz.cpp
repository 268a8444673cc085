// The command line of a normal run: symbolic substitution, tokens, every
// option value, the /List: and /Dir: requests.
#include "base/run_state.h"
#include "config/symbols.h"
#include "fuzz/fuzz_support.h"
#include "gather/dir_requests.h"
#include "options/cmdline.h"
#include "report/list_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    fuzz::linkDevice();
    fuzz::FuzzRun runOne;
    runOne([&] {
        run().sys.argumentText = " " + std::string(fuzz::textOf(data, size));
        buildSymbols(false);
        setupDefArgsAndParse({parseListRequests, processDir});
    });
    return 0;
}
