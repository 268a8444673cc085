// What every fuzz harness shares: a private drive C: as the whole file
// system a run sees, and a fresh run for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "base/run.h"
#include "os/os.h"

namespace tolvan::fuzz {

// Host path of the private drive C: (a new temporary directory, the
// working directory too), made on first use with a few files that inputs
// may name: C:\a.txt, C:\dir\b.txt, C:\list.lst, C:\empty.lst.
const std::string& sandbox();
// Adds C:\zero, a link to /dev/zero, for the readers that must refuse a
// device (not for utility mode, which would set its time).
void linkDevice();

// One input's run: a fresh run installed, its channels on memory streams
// (cleared, so memory does not grow), the run's date fixed, the pools set
// up. The run and its records go when it ends.
class FuzzRun {
  public:
    FuzzRun();
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;

    // Writes a file in the sandbox; returns its program path (C:\name).
    std::string file(const std::string& name, std::string_view content) const;

    // Runs f; a numbered message or another end of the run is a result,
    // but a failed internal assertion is a finding.
    template <class F>
    void operator()(F&& f) {
        try {
            f();
        } catch (const RunExit& e) {
            const std::string& err = err_->text();
            if (e.status == 125 &&
                (err.rfind("Assertion failed: ", 0) == 0 || err.find("\nAssertion failed: ") != std::string::npos))
                assertionFailed();
        }
        out_->clearText();
        err_->clearText();
    }

  private:
    [[noreturn]] void assertionFailed() const;
    std::unique_ptr<os::OutStream> out_, err_;  // outlive the run, whose channels point at them
    RunScope run_;
};

inline std::string_view textOf(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace tolvan::fuzz
