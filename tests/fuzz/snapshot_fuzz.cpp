// A snapshot compare: the reader of both snapshot files and the compare
// engine with its delta output. The input's first line holds further
// options (/List: requests and their kin); the rest is the new snapshot,
// then, after a zero byte, the previous one.
#include "base/run_state.h"
#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvan;
    std::string_view text = fuzz::textOf(data, size);
    size_t nl = text.find('\n');
    std::string_view options = nl == std::string_view::npos ? text : text.substr(0, nl);
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    size_t zero = rest.find('\0');
    std::string_view newer = zero == std::string_view::npos ? rest : rest.substr(0, zero);
    std::string_view older = zero == std::string_view::npos ? rest : rest.substr(zero + 1);
    fuzz::FuzzRun runOne;
    const std::string n = runOne.file("new.snp", newer), p = runOne.file("prev.snp", older);
    runOne([&] {
        run().runMode = 1;
        run().sys.argumentText = " /Sscm /Ssnf:" + n + " /Sspf:" + p + " /Vn:0 /Ve:0 " + std::string(options);
        runSSc(currentRun(), 0, nullptr);
    });
    return 0;
}
