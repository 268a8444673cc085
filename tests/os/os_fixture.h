// A temporary tree mapped as drive T:, shared by the tests of the system
// layer's services.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/test_support.h"

namespace tolvan::os {

using test::TempDir;

// A temporary tree mapped as drive T:.
class OsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("tolvanDrives", ("T=" + t.path()).c_str(), 1);
        ASSERT_EQ(loadDriveTable(), "");
    }
    void TearDown() override {
        unsetenv("tolvanDrives");
        loadDriveTable();
    }
    // Names returned by a search, "rc=N" when the search fails at once.
    static std::vector<std::string> names(const std::string& searchPath, uint32_t mask = 0x37) {
        std::vector<std::string> r;
        DirSearch s;
        FileInfo fi;
        int rc = s.findFirst(searchPath, mask, fi);
        if (rc != kOk) return {"rc=" + std::to_string(rc)};
        do r.push_back(fi.name);
        while (s.findNext(fi) == kOk);
        return r;
    }
    static FileInfo entry(const std::string& searchPath) {
        DirSearch s;
        FileInfo fi;
        EXPECT_EQ(s.findFirst(searchPath, 0x37, fi), kOk) << searchPath;
        return fi;
    }
    TempDir t;
};

using Names = std::vector<std::string>;

}  // namespace tolvan::os
