// tolvanCfg written as a Linux path names the same file as its program
// path.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tolvan {
namespace {

TEST(CfgHostPath, LinuxPathInTolvanCfg) {
    test::TempDir t;
    const std::string cfg = t.file("cfg/t.cfg", "/$quiet$/:/Ve:0 /b\n");
    t.file("tree/x.txt", "x");
    const std::string tree = test::progPath(t.path() + "/tree");
    for (const std::string& value : {cfg, test::progPath(cfg)}) {
        // /$quiet$/ on the command line gets its value, /Ve:0 /b, from the cfg file. The bare
        // listing and the empty error channel therefore prove that the file was found under either
        // spelling.
        test::RunResult r = test::runTolvan({tree, "/$quiet$/"}, t.path(), {"tolvanCfg=" + value});
        EXPECT_EQ(r.status, 0) << value << "\n" << r.err;
        EXPECT_EQ(r.out, ".\\\nx.txt\n") << value;
        EXPECT_EQ(r.err, "") << value;
    }
    // With no cfg file there is no /$quiet$/, so /b is passed directly.
    test::RunResult missing = test::runTolvan({tree, "/b"}, t.path(), {"tolvanCfg=" + t.path() + "/none.cfg"});
    EXPECT_EQ(missing.outLines().at(0), "TOLVAN150: Warning: Can't open:(" + test::progPath(t.path()) + "\\none.cfg)");
}

}  // namespace
}  // namespace tolvan
