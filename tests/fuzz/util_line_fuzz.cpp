// Utility mode: the time-stamp lines of /Util /Sflw, typed or in a list
// file. Drive C: is the sandbox, so only its files get new times.
#include "fuzz/fuzz_support.h"
#include "util/set_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    std::string_view text = fuzz::textOf(data, size);
    fuzz::FuzzRun runOne;
    runOne([&] { utilMain(*io().stdOut, " /Util /Sflw " + std::string(text)); });
    const std::string list = runOne.file("dates.lst", text);
    runOne([&] { utilMain(*io().stdOut, " /Util /Sflw @" + list); });
    return 0;
}
