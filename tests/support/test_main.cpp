// The main of every test program: each test runs in a fresh run of its own,
// so no test sees records another one left.
#include <gtest/gtest.h>

#include <memory>

#include "base/run.h"

namespace {

class FreshRun : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo&) override { scope_ = std::make_unique<tolvan::RunScope>(); }
    void OnTestEnd(const testing::TestInfo&) override { scope_.reset(); }

  private:
    std::unique_ptr<tolvan::RunScope> scope_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRun);
    return RUN_ALL_TESTS();
}
