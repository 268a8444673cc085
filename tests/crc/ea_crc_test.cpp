/*
 * Checks the CRC of a file's extended attributes against values worked out here: imageOf builds
 * the bytes the utility should write and crcHex sums them. The fixture points the shared setup at
 * three temporary names in a directory of its own, and its tests run either the real utility or a
 * shell script that takes its place. The utility is tried on the file itself and, if that gives no
 * output and the file is small enough, on a copy, E2. Tests compare the result, the captured
 * messages and what is left on disk; the last one runs the whole program.
 */
#include "crc/ea_crc.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "base/messages.h"
#include "base/pools.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/cmdline.h"
#include "options/options.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// Bitwise CRC-32, independent of the program's table.
std::string crcHex(const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    // The final complement is part of CRC-32. Padding to eight uppercase digits matters because
    // results are compared as text.
    return strf("%08X", ~c);
}

// The EA image of a file with one EA.
std::string imageOf(const std::string& name, const std::string& value) {
    // Low byte first: a value of 300 bytes gives 0x2C, 0x01.
    auto le16 = [](size_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    // A zero byte, the name length in one byte, the value length in two, the name with a
    // terminator its length does not count, then the value.
    std::string body = std::string(1, '\0') + char(name.size()) + le16(value.size()) + name + '\0' + value;
    // The leading total counts its own four bytes: for "k" and "v" the body is 1+1+2+1+1+1 = 7, so
    // the total is 11.
    size_t total = 4 + body.size();
    return std::string{char(total & 0xFF), char(total >> 8 & 0xFF), char(total >> 16 & 0xFF), char(total >> 24)} + body;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readHost(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat so that a dangling link still counts as present; stat would follow it and report
// nothing there.
bool present(const std::string& host) {
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0;
}

// Sets the length without writing data, so a file of 20 million bytes costs next to nothing. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void makeSparse(const std::string& host, off_t size) {
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Ends in a backslash because callers append the utility's file name directly.
std::string realUtilityDir() { return test::progPath(TOLVAN_BUILD_DIR) + "\\"; }

class EaCrcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        optSlot(Opt::Mf2) = "";
        // The setup is shared by the process, so it is copied before the changes below and put
        // back in TearDown; otherwise one test's paths would reach the next.
        saved_ = eaCrcSetup();
        tmpDir_ = tmp_.dir("tmp");
        std::string dir = test::progPath(tmpDir_) + "\\";
        eaCrcSetup().tempDir = dir;
        eaCrcSetup().tempName1 = dir + "e100042$.tmp";
        eaCrcSetup().tempName2 = dir + "e200042$.tmp";
        eaCrcSetup().tempName3 = dir + "e300042$.tmp";
        eaCrcSetup().utilityPath = realUtilityDir() + "eautil.exe";
    }
    void TearDown() override {
        eaCrcSetup() = saved_;
        releasePools();
    }
    // Host path of the temporary that SetUp names on the program side; the two patterns must stay
    // in step, or the checks would look at files nobody writes.
    std::string e(int n) const { return tmpDir_ + strf("/e%d00042$.tmp", n); }
    // A stand-in utility: a shell script that logs the file it is given
    // and then runs `action` with $IN and $OUT as host paths.
    void fakeUtility(const std::string& action) {
        // The script gets program-side names, so host() drops the "C:" and turns backslashes into
        // slashes. The log holds the input name and the two switches but not the output name, and
        // it grows by one line per start until a test deletes it.
        std::string script = tmp_.file("util/eautil.exe",
                                       "#!/bin/sh\n"
                                       "host() { printf '%s' \"$1\" | sed 's/^C://; s/\\\\/\\//g'; }\n"
                                       "IN=$(host \"$1\"); OUT=$(host \"$2\")\n"
                                       "printf '%s %s %s\\n' \"$1\" \"$3\" \"$4\" >> " +
                                           tmp_.join("util.log") + "\n" + action + "\n");
        ::chmod(script.c_str(), 0755);
        eaCrcSetup().utilityPath = test::progPath(tmp_.join("util")) + "\\eautil.exe";
    }
    std::vector<std::string> utilityRuns() const { return test::splitLines(readHost(tmp_.join("util.log"))); }
    // A file with one EA; returns its program-side name.
    std::string fileWithEa(const std::string& rel, const std::string& data, const std::string& value) {
        std::string host = tmp_.file(rel, data);
        test::setEa(host, "note", value);
        return test::progPath(host);
    }
    void expectNoTemporaries() const {
        for (int n = 1; n <= 3; ++n) EXPECT_FALSE(present(e(n))) << n;
    }

    test::TempDir tmp_;
    std::string tmpDir_;
    test::CapturedChannels cap_;
    EaCrcSetup saved_;
};

TEST_F(EaCrcTest, RealUtilityGivesTheCrcOfTheImageAndClearsLeftovers) {
    std::string path = fileWithEa("f", "data", "value one");
    std::string image = imageOf("note", "value one");
    // Leftovers of an earlier run with this process id, one read-only: a
    // surviving E1 would stop the utility from writing its own.
    tmp_.file("tmp/e100042$.tmp", "stale image, longer than the real one");
    tmp_.file("tmp/e200042$.tmp", "stale copy");
    tmp_.file("tmp/e300042$.tmp", "stale");
    // The attribute first: only root sets one on a file without write permission.
    test::setDosAttr(e(1), 0x01);
    ::chmod(e(1).c_str(), 0444);
    // The second argument is the EA size, here 4+1+1+2+4+1+9 = 22, and the third is the length of
    // the file's data.
    EXPECT_EQ(eaCrc(path, long(image.size()), 4), crcHex(image));
    expectNoTemporaries();
    EXPECT_EQ(cap_.err(), "");
}

TEST_F(EaCrcTest, CopyIsTriedOnlyForFilesUpToTwentyMillionBytes) {
    // The utility cannot handle the file in place, only its copy E2.
    fakeUtility("case \"$IN\" in *e200042*) printf 'IMAGE-OF-COPY' > \"$OUT\";; esac");
    struct Case {
        off_t size;
        std::string crc;
        size_t runs;
    };
    // The script writes 13 bytes for the copy, but the EA size passed is 8, so only "IMAGE-OF"
    // enters the CRC. One byte above the limit there is no second start, and the result is -1.
    const Case cases[] = {
        {20000000, crcHex("IMAGE-OF"), 2},
        {20000001, "-1", 1},
    };
    for (const Case& c : cases) {
        std::string host = tmp_.join(strf("big%lld", (long long)c.size));
        makeSparse(host, c.size);
        test::setEa(host, "note", "x");
        ::unlink(tmp_.join("util.log").c_str());
        EXPECT_EQ(eaCrc(test::progPath(host), 8, c.size), c.crc) << c.size;
        std::vector<std::string> runs = utilityRuns();
        // Must be an ASSERT: the lines below index runs and would read past its end if a start
        // were missing.
        ASSERT_EQ(runs.size(), c.runs) << c.size;
        EXPECT_EQ(runs[0], test::progPath(host) + " /p /s");
        if (c.runs == 2) {
            EXPECT_EQ(runs[1], eaCrcSetup().tempName2 + " /p /s");
        }
        expectNoTemporaries();
    }
    EXPECT_EQ(cap_.err(), "");
}

TEST_F(EaCrcTest, UtilityProblemsGiveMinusOne) {
    struct Case {
        const char* name;
        std::string action;  // empty: no utility at all
        std::string err;
    };
    std::string target = tmp_.file("target", "some other file's data");
    // The file is small, so both tries are made; a missing utility is therefore reported twice, as
    // eautil1 for the file and eautil2 for the copy.
    const Case cases[] = {
        {"writes nothing", "exit 1", ""},
        // An output name that is a link is not the utility's file.
        {"links its output", "ln -s " + target + " \"$OUT\"", ""},
        {"missing", "", "TOLVAN154: eautil1:*invoke error: 2\nTOLVAN154: eautil2:*invoke error: 2\n"},
    };
    std::string path = fileWithEa("small", "abc", "v");
    for (const Case& c : cases) {
        if (c.action.empty())
            eaCrcSetup().utilityPath = test::progPath(tmp_.join("nowhere")) + "\\eautil.exe";
        else
            fakeUtility(c.action);
        cap_.clearErr();
        EXPECT_EQ(eaCrc(path, 11, 3), "-1") << c.name;
        EXPECT_EQ(cap_.err(), c.err) << c.name;
        EXPECT_FALSE(present(e(2))) << c.name;
        // Only E2 is checked above; E1 is cleared here so that one case's output cannot be taken
        // for the next one's.
        deleteIfExists(eaCrcSetup().tempName1, '0');
    }
    // The link case must neither write through the link nor delete what it points to.
    EXPECT_EQ(readHost(target), "some other file's data");
}

TEST_F(EaCrcTest, ImageShorterThanTheEaSizeEndsTheRun) {
    // Five bytes against an EA size of 40: unlike a missing output, which gives -1, a short one is
    // fatal and arrives here as a RunExit.
    fakeUtility("printf 'short' > \"$OUT\"");
    std::string path = fileWithEa("f", "abc", "v");
    try {
        eaCrc(path, 40, 3);
        ADD_FAILURE() << "no fatal message";
    } catch (const RunExit& x) {
        EXPECT_EQ(x.status, 120);
    }
    EXPECT_NE(cap_.err().find("fatal error during CRC Computation: " + eaCrcSetup().tempName1 +
                              "; (*error in crc32file; size:40 read:"),
              std::string::npos)
        << cap_.err();
}

TEST_F(EaCrcTest, InvocationTooLongIsReported) {
    // The lengths add up to 300+150+51 = 501, the number in the message, so blanks and switches
    // are not counted in it.
    std::string util(300, 'u'), file(150, 'f'), out(51, 'o');
    EXPECT_EQ(runEautil(util, file, out), "* input parms to invoke are too long (501)\neautil=" + util +
                                              "\nfpn=" + file + "\neatmpfile=" + out + "\n");
}

TEST_F(EaCrcTest, DeleteIfExistsRemovesFilesAndLinksOnly) {
    std::string target = tmp_.file("keep", "target");
    ::chmod(target.c_str(), 0444);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool gone;
    };
    const Case cases[] = {
        {"absent", [](const std::string&) {}, true},
        {"file", [&](const std::string& h) { std::ofstream(h) << "x"; }, true},
        {"read-only file",
         [&](const std::string& h) {
             std::ofstream(h) << "x";
             test::setDosAttr(h, 0x21);
             ::chmod(h.c_str(), 0444);
         },
         true},
        {"link", [&](const std::string& h) { ASSERT_EQ(::symlink(target.c_str(), h.c_str()), 0); }, true},
        {"dangling link", [&](const std::string& h) { ASSERT_EQ(::symlink("/no/such/file", h.c_str()), 0); }, true},
        {"directory", [&](const std::string& h) { ::mkdir(h.c_str(), 0755); }, false},
    };
    for (const Case& c : cases) {
        c.make(e(3));
        deleteIfExists(eaCrcSetup().tempName3, '2');
        // A directory must survive the call without a RunExit, which would fail the test; it is
        // then removed so that E3's name is free again.
        EXPECT_EQ(present(e(3)), !c.gone) << c.name;
        ::rmdir(e(3).c_str());
    }
    struct stat st;
    // The link case pointed at this file: unchanged mode and contents show that the link itself
    // was removed, not followed.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(readHost(target), "target");
}

TEST_F(EaCrcTest, UndeletableFileEndsTheRun) {
    tmp_.file("tmp/e300042$.tmp", "x");
    ::chmod(tmp_.path().c_str(), 0755);
    ::chmod(tmpDir_.c_str(), 0555);
    // Root deletes in any directory: the deletion is tried by an ordinary
    // user (65534 when the test runs as root), in a child that reports what
    // it saw by its exit status.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Groups and group id go first, since a process that has given up root's user id may no
        // longer change them.
        if (test::isRoot() && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                               ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        // Stays -1 if the deletion raises nothing, so a silent success counts as a failure.
        int status = -1;
        try {
            deleteIfExists(eaCrcSetup().tempName3, '8');
        } catch (const RunExit& x) {
            status = x.status;
        }
        // The child leaves by _exit, with 0 for the expected error, 1 for anything else and 2 if
        // it could not change user. Returning instead would run the fixture's clean-up and the
        // remaining tests a second time.
        const bool ok = status == 119 && cap_.err().find("filedelete; rc=") != std::string::npos &&
                        cap_.err().find(eaCrcSetup().tempName3 + " 8") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // The directory may become writable again only after the child has ended, because its deletion
    // has to fail. The permission is then restored so that the directory can be cleaned up.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(tmpDir_.c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The real program with the real utility.
TEST(EaCrcEndToEnd, EaCrcColumn) {
    test::TempDir t;
    std::string tree = t.dir("tree");
    std::string tmp = t.dir("tmp");
    t.file("tree/plain", "no EAs");
    t.file("tree/one", "abc");
    test::setEa(t.join("tree/one"), "color", "blue");
    t.file("tree/two", "abc");
    test::setEa(t.join("tree/two"), "comment", std::string(300, 'c'));
    // Paths too long for the utility's command: the EAs come from the copy,
    // except for the file above 20,000,000 bytes.
    std::string deep = t.dir("tree/" + std::string(240, 'd'));
    // Each name is 240 characters, below the usual limit of 255 for one name, while the two
    // together with the other paths make the command too long.
    t.file("tree/" + std::string(240, 'd') + "/long" + std::string(236, 'l'), "abc");
    test::setEa(deep + "/long" + std::string(236, 'l'), "k", "v");
    makeSparse(deep + "/huge" + std::string(236, 'h'), 20000001);
    test::setEa(deep + "/huge" + std::string(236, 'h'), "k", "v");

    test::RunResult r = test::runTolvan({"/Dir:" + test::progPath(tree) + "\\", "/s", "/Ecrc:y",
                                         "/Tdir:" + test::progPath(tmp), "/Lfb1", "/Lfz1", "/Ve:0", "/Vn:0"},
                                        t.path(), {"tolvanEautil=" + realUtilityDir()});
    ASSERT_EQ(r.status, 0) << r.err;
    // name -> "EA size, EA CRC"
    std::map<std::string, std::string> got;
    // Captures the EA size, the EA CRC and the file name; headings and other lines do not match
    // and are skipped.
    static const std::regex line(R"(^ +\S+ +\S+ +\[ *\d+\] +\S+ +(-?\d+) +(\S+) +[\d,]+ (\S+)$)");
    for (const std::string& l : r.outLines()) {
        // Four characters are enough to tell the files apart and shorten the 240-character names
        // to "long" and "huge"; "plain" becomes "plai".
        std::smatch m;
        if (std::regex_match(l, m, line)) got[m[3].str().substr(0, 4)] = m[1].str() + " " + m[2].str();
    }
    std::string one = imageOf("color", "blue"), two = imageOf("comment", std::string(300, 'c'));
    std::map<std::string, std::string> expected = {
        {"plai", "0 0"},
        {"one", strf("%zu ", one.size()) + crcHex(one)},
        {"two", strf("%zu ", two.size()) + crcHex(two)},
        {"long", "11 " + crcHex(imageOf("k", "v"))},
        {"huge", "11 -1"},
    };
    // Comparing whole maps also catches a file that is missing from the listing or was not
    // expected.
    EXPECT_EQ(got, expected) << r.out;
    const std::string longPath = test::progPath(deep + "/long" + std::string(236, 'l'));
    const std::string hugePath = test::progPath(deep + "/huge" + std::string(236, 'h'));
    // The search stops at the bracket because the length that follows depends on where the
    // temporary directory lies.
    EXPECT_NE(r.err.find("TOLVAN154: eautil1:* input parms to invoke are too long ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fpn=" + longPath + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TOLVAN161: file ea CRC  not computed; data inAccessable    [-1]:" + hugePath + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace tolvan
