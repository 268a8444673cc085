// Include files of list options: directory lists (no element checks) and
// exclusion lists (element checks), read from a file holding the input.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "options/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    fuzz::linkDevice();
    fuzz::FuzzRun runOne;
    const std::string name = runOne.file("in.lst", fuzz::textOf(data, size));
    for (const char* option : {"/Dir:", "/Xr1:", "/Wc:"}) {
        for (bool noChecks : {true, false}) {
            runOne([&] {
                std::vector<std::string> out;
                int count = 0;
                readListOption(
                    {.text = "\x04" + name, .optionName = option, .out = &out, .count = &count, .noChecks = noChecks});
                readListOption({.text = "a\x01\x04" + name,
                                .optionName = option,
                                .count = &count,
                                .noChecks = noChecks,
                                .countOnly = true,
                                .resetCount = false});
            });
        }
    }
    return 0;
}
