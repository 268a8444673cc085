/*
 * Checks how the /Of, /Pfof and /Pf option values become the streams for reports and preview
 * lines. A test stores a value in its option slot, runs setUpOutputs through the fixture, writes
 * through io() and reads the file back from the host side. Refusals arrive as a RunExit whose
 * status is compared along with the captured message. The record in outFiles() outlives a setup,
 * so a test that sets up twice clears it in between.
 */
#include "base/out_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/messages.h"
#include "base/run_state.h"
#include "options/options.h"
#include "options/value_parsers.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Reads in binary so that line ends are compared as written. A file that cannot be opened reads as
// empty.
std::string slurp(const std::string& hostPath) {
    std::ifstream f(hostPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class OutFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        loadDefaults(normalTable());
        // The begin banner shows only the date and time of this stamp; fixing it makes the banner
        // text predictable.
        setStartStamp("2006-11-14 10:20:30 Tue 2 318");
    }
    // Program-side name of a file in the temporary directory.
    std::string name(const std::string& rel) { return test::progPath(tmp.join(rel)); }
    // Runs the setup for the given number of list reports and returns 0, or the status if it ends
    // the run. It is distinct from the SetUp that gtest calls.
    int setUp(int reports) {
        // Both streams start at the captured standard output, so a stream that the setup does not
        // redirect still ends up in cap.
        io().curOut = io().pfOut = &cap.outStream();
        try {
            setUpOutputs(reports, letterSetValidator);
        } catch (const RunExit& e) {
            return e.status;
        }
        return 0;
    }

    test::TempDir tmp;
    test::CapturedChannels cap;
};

TEST_F(OutFilesTest, ExistingFileIsRefusedAndLeftAlone) {
    tmp.file("out.txt", "old\n");
    optSlot(Opt::Of) = name("out.txt");
    EXPECT_EQ(setUp(1), 106);
    EXPECT_NE(cap.err().find("TOLVAN106:/Of:" + name("out.txt") + " '" + name("out.txt") +
                             "' already exists\n     note to OVERWRITE an existing file use option /Of:" +
                             name("out.txt") + "/O\n"),
              std::string::npos)
        << cap.err();
    // The refusal must come before the file is opened for writing, or the old text would be lost.
    EXPECT_EQ(slurp(tmp.join("out.txt")), "old\n");
}

TEST_F(OutFilesTest, OverwriteAndAppend) {
    tmp.file("o.txt", "old\n");
    tmp.file("a.txt", "old\n");
    optSlot(Opt::Of) = name("o.txt") + "/O";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    io().curOut->write("new\n");
    // With /O the earlier file is replaced only once the new one is complete, so the result is
    // read after the close.
    io().curOut->close();
    EXPECT_EQ(slurp(tmp.join("o.txt")), "new\n");

    outFiles() = OutFiles{};
    optSlot(Opt::Of) = name("a.txt") + "/A";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    io().curOut->write("more\n");
    io().curOut->close();
    // Appending puts an empty line between the old text and the new.
    EXPECT_EQ(slurp(tmp.join("a.txt")), "old\n\nmore\n");
}

// With /T the begin banner is written during setup, while the end banner needs the call to
// writeEndBanners before the stream is closed. The file name in the banner is the option value as
// typed, with its /T.
TEST_F(OutFilesTest, BannersAroundOutput) {
    optSlot(Opt::Of) = name("b.txt") + "/T";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    io().curOut->write("body\n");
    writeEndBanners();
    io().curOut->close();
    std::string stars(79, '*');
    EXPECT_EQ(slurp(tmp.join("b.txt")), stars + "\nBEG tolvan_invocation @ 2006-11-14 10:20:30 (file:" + name("b.txt") +
                                            "/T)\n" + stars + "\n\nbody\n" + stars + "\nEND tolvan_invocation\n" +
                                            stars + "\n\n");
}

TEST_F(OutFilesTest, StdoutNeedsAppend) {
    optSlot(Opt::Of) = "stdout:/T";
    EXPECT_EQ(setUp(1), 106);
    EXPECT_NE(cap.err().find("TOLVAN106:/Of:stdout:/T 'stdout:' illegal option 'A' with stdout:"), std::string::npos);

    cap.clearErr();
    // The letters may be combined after one slash: A satisfies the rule for stdout: and T asks for
    // the banners.
    optSlot(Opt::Of) = "stdout:/AT";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    EXPECT_EQ(io().curOut, &cap.outStream());
    EXPECT_NE(cap.out().find("BEG tolvan_invocation @ 2006-11-14 10:20:30 (file:stdout:/AT)"), std::string::npos);
}

// One refused /Of value. In message, %V stands for the full value, which is known only once the
// temporary directory exists.
struct BadValue {
    const char* suffix;
    const char* message;
};

class OutFilesBadValue : public OutFilesTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(OutFilesBadValue, IsRefusedWith106) {
    std::string v = std::string(GetParam().suffix);
    // Builds the full value from the suffix. "x.txt/" gets the directory in front and keeps its
    // final slash, "/AO" becomes the path of x.txt followed by /AO, and "/A" stays bare because
    // the missing file name is what that row tests. The final slash is checked first, since
    // "x.txt/" would otherwise be taken for a plain name.
    if (v.back() == '/')
        v = name(v.substr(0, v.size() - 1)) + "/";
    else if (v[0] != '/')
        v = name(v);
    else if (v.size() > 1 && v != "/A")
        v = name("x.txt") + v;
    optSlot(Opt::Of) = v;
    EXPECT_EQ(setUp(1), 106);
    std::string expected = std::string("TOLVAN106:") + GetParam().message;
    size_t p = expected.find("%V");
    if (p != std::string::npos) expected.replace(p, 2, v);
    // Only the beginning is compared, so further lines may follow the message.
    EXPECT_EQ(cap.err().substr(0, expected.size()), expected);
    // A refused value must not leave a new file behind.
    EXPECT_FALSE(os::fileExists(name("x.txt")));
}

INSTANTIATE_TEST_SUITE_P(Values, OutFilesBadValue,
                         ::testing::Values(BadValue{"/AO", "/Of:%V illegal option combo"},
                                           BadValue{"x.txt/", "'/Of:%V' is malformed"},
                                           BadValue{"/A", "'/Of:%V' missing filename"},
                                           BadValue{"/AAAAAAAAAA", "'/Of:%V' is malformed"}));

// With /M the report number is added directly to the name, so m.txt gives m.txt1 and m.txt2, and
// reportName is indexed from 1. At most 20 reports can have their own file; 21 end the run with
// 110 before n.txt is created.
TEST_F(OutFilesTest, OneFilePerReport) {
    optSlot(Opt::Of) = name("m.txt") + "/M";
    ASSERT_EQ(setUp(3), 0) << cap.err();
    EXPECT_TRUE(outFiles().multipleFileMode);
    EXPECT_EQ(outFiles().reportName[1], name("m.txt") + "1");
    EXPECT_EQ(outFiles().reportName[2], name("m.txt") + "2");
    EXPECT_TRUE(os::fileExists(name("m.txt1")));
    EXPECT_TRUE(os::fileExists(name("m.txt2")));

    outFiles() = OutFiles{};
    optSlot(Opt::Of) = name("n.txt") + "/M";
    EXPECT_EQ(setUp(21), 110);
    EXPECT_NE(cap.err().find("TOLVAN110:max list reports with separate output files exceeded; limit is:20"),
              std::string::npos);
    EXPECT_FALSE(os::fileExists(name("n.txt")));
}

// When both options name one file, their /O or /A must agree. If they do, the preview and the
// report share one stream object, which the pointer comparison proves.
TEST_F(OutFilesTest, PreviewFileSharingTheOutputFile) {
    optSlot(Opt::Of) = name("p.txt") + "/O";
    optSlot(Opt::Pfof) = name("p.txt") + "/A";
    EXPECT_EQ(setUp(1), 110);
    EXPECT_NE(cap.err().find("since /Pf: and /Of: point to the same file:" + name("p.txt") +
                             "\n/Pfof:/A and /Of:/O options must match identically"),
              std::string::npos);

    outFiles() = OutFiles{};
    optSlot(Opt::Pfof) = name("p.txt") + "/O";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    EXPECT_EQ(io().pfOut, io().curOut);
}

// The same file spelled another way is still one file: two streams on it
// would overwrite each other's lines.
TEST_F(OutFilesTest, PreviewFileSharingTheOutputFileUnderAnotherSpelling) {
    // The extra "." component changes the text of the path but not the file it leads to, so
    // comparing the names as strings would miss the match.
    const std::string alt = test::progPath(tmp.path()) + "\\.\\p.txt";
    optSlot(Opt::Of) = name("p.txt") + "/O";
    optSlot(Opt::Pfof) = alt + "/A";
    EXPECT_EQ(setUp(1), 110);
    EXPECT_NE(cap.err().find("TOLVAN110:since /Pf: and /Of: point to the same file:" + name("p.txt") +
                             "\n/Pfof:/A and /Of:/O options must match identically"),
              std::string::npos)
        << cap.err();

    outFiles() = OutFiles{};
    optSlot(Opt::Pfof) = alt + "/O";
    ASSERT_EQ(setUp(1), 0) << cap.err();
    EXPECT_EQ(io().pfOut, io().curOut);
    pfLine("preview");
    outLine("report");
    io().curOut->close();
    // Both lines survive in the order written, which two separate streams with their own positions
    // would not ensure.
    EXPECT_EQ(slurp(tmp.join("p.txt")), "preview\nreport\n");
}

// One /Pf value with the status of its check. The fields stored and flush are compared only when
// the status is 0, so they have no effect in the refused rows.
struct PfCase {
    const char* value;
    int status;
    const char* stored;
    bool flush;
};

class PfValue : public OutFilesTest, public ::testing::WithParamInterface<PfCase> {};

TEST_P(PfValue, Check) {
    optSlot(Opt::Pf) = GetParam().value;
    int status = 0;
    try {
        checkPfValue();
    } catch (const RunExit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, GetParam().status) << cap.err();
    if (status == 0) {
        EXPECT_EQ(ov(Opt::Pf), GetParam().stored);
        EXPECT_EQ(outFiles().previewFlush, GetParam().flush);
    }
}

// A value without a number gets 1 in front, so "/N" is stored as "1/N". The number 8 is still
// accepted and 9 is not; "12" is refused as well, with or without /N. Both /N and /noflush turn
// flushing off.
INSTANTIATE_TEST_SUITE_P(Values, PfValue,
                         ::testing::Values(PfCase{"/N", 0, "1/N", false}, PfCase{"3/noflush", 0, "3/noflush", false},
                                           PfCase{"8", 0, "8", true}, PfCase{"12", 110, "", true},
                                           PfCase{"1/X", 110, "", true}, PfCase{"9", 110, "", true},
                                           PfCase{"12/N", 110, "", true}));

}  // namespace
}  // namespace tolvan
