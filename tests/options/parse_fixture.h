// Fixture of the parser tests: pools set up, message and output channels
// captured in memory, and a runner that turns the end of a run into its
// exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "support/test_support.h"

namespace tolvan::test {

class ParseFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        run().runMode = 0;
        unsetenv("tolvanPedanticMode");
        setUpPools();
    }
    void TearDown() override { run().runMode = 0; }

    // True when the captured error output begins with the numbered message.
    ::testing::AssertionResult saidMessage(int number, const std::string& text) {
        std::string want = strf("TOLVAN%03d:", number) + text + "\n";
        const std::string& got = cap_.err();
        if (got.compare(0, want.size(), want) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected start:\n" << want << "got:\n" << got;
    }
    const std::string& errText() const { return cap_.err(); }
    const std::string& outText() const { return cap_.out(); }

    CapturedChannels cap_;
};

}  // namespace tolvan::test
