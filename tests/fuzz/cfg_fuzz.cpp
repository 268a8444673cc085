// The configuration file with its includes and continuations, and the
// substitution of its symbolics into the command line. The input's first
// line is the command line, the rest the configuration file.
#include <cstdlib>

#include "base/run_state.h"
#include "config/symbols.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    std::string_view text = fuzz::textOf(data, size);
    size_t nl = text.find('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
    std::string_view cfg = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    fuzz::linkDevice();
    fuzz::FuzzRun runOne;
    runOne.file("inc.Cfg", "/$inc$/:included\n");
    const std::string path = fuzz::sandbox() + "/t.Cfg";
    runOne.file("t.Cfg", cfg);
    setenv("tolvanCfg", path.c_str(), 1);
    runOne([&] {
        run().sys.argumentText = " " + std::string(line);
        buildSymbols(false);
    });
    setenv("tolvanCfg", (fuzz::sandbox() + "/none.Cfg").c_str(), 1);
    return 0;
}
