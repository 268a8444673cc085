/*
 * Checks which channel receives fatal messages, warnings and plain output lines, and with what
 * status a fatal message ends the run. The fixture puts memory streams in place of the console and
 * the current output and captures the standard channels, so each test can compare exact texts.
 * Routing depends on the message mode in the shared io() state, which SetUp does not reset; a test
 * that relies on it sets it first.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

#include "base/run_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// The text expected while runMode is 0. Its leading newline leaves an empty line between the
// message and the hint.
const char kHint[] =
    "\n To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
    "   view one page at a time: use 'tolvanm /h'\n"
    "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        io().console = con.get();
        io().curOut = cur.get();
        run().runMode = 0;
        run().msgCount = 0;
    }
    // runMode is shared by the whole process, and a value of 1 left behind would change the hint
    // for later tests.
    void TearDown() override { run().runMode = 0; }
    // Turns the RunExit thrown by fatalMsg into its status; -1 means that the call returned, which
    // no test expects.
    int fatal(int mode, int number) {
        io().messageMode = mode;
        try {
            fatalMsg(number, "bad %s", "value");
        } catch (const RunExit& e) {
            return e.status;
        }
        return -1;
    }
    test::CapturedChannels cap;
    std::unique_ptr<os::OutStream> con = os::OutStream::memory(), cur = os::OutStream::memory();
};

// Mode 0 writes to standard error and mode 1 to the current output, both with the hint. Mode 2
// writes to both but gives the hint only to the current output. Mode 3 writes to standard error
// without the hint and to the console with it.
TEST_F(MessagesTest, FatalByMode) {
    EXPECT_EQ(fatal(0, 110), 110);
    EXPECT_EQ(cap.err(), std::string("TOLVAN110:bad value\n") + kHint);
    EXPECT_EQ(cur->text(), "");

    cap.clearErr();
    EXPECT_EQ(fatal(1, 110), 110);
    EXPECT_EQ(cur->text(), std::string("TOLVAN110:bad value\n") + kHint);
    EXPECT_EQ(cap.err(), "");

    cur->clearText();
    EXPECT_EQ(fatal(2, 106), 106);
    EXPECT_EQ(cur->text(), std::string("TOLVAN106:bad value\n") + kHint);
    EXPECT_EQ(cap.err(), "TOLVAN106:bad value\n");
    EXPECT_EQ(con->text(), "");

    cur->clearText();
    cap.clearErr();
    EXPECT_EQ(fatal(3, 106), 106);
    EXPECT_EQ(cap.err(), "TOLVAN106:bad value\n");
    // The message has 19 characters and the console ends lines with CR LF, hence 21.
    EXPECT_EQ(con->text().substr(0, 21), "TOLVAN106:bad value\r\n");
    EXPECT_NE(con->text().find("\r\n   view one page at a time"), std::string::npos);
}

TEST_F(MessagesTest, NoHintFor127And128AndSnapshotPrefix) {
    EXPECT_EQ(fatal(0, 127), 127);
    EXPECT_EQ(cap.err(), "TOLVAN127:bad value\n");
    cap.clearErr();
    EXPECT_EQ(fatal(0, 128), 128);
    EXPECT_EQ(cap.err(), "TOLVAN128:bad value\n");
    cap.clearErr();
    run().runMode = 1;
    EXPECT_EQ(fatal(0, 110), 110);
    EXPECT_NE(cap.err().find("use 'tolvan  /Sscm /h'  or 'tolvan  /Sscm /?'"), std::string::npos);
    EXPECT_NE(cap.err().find("'tolvanm /Sscm /hx' or 'tolvanm /Sscm /?x'"), std::string::npos);
}

// The first argument of warnMsg is what the message adds to msgCount: 1, 0, 1 and 1 make 3.
TEST_F(MessagesTest, WarningsAreCountedAndRouted) {
    io().messageMode = 0;
    warnMsg(1, "TOLVAN155: %d\n", 5);
    warnMsg(0, "note\n");
    EXPECT_EQ(run().msgCount, 1);
    EXPECT_EQ(cap.err(), "TOLVAN155: 5\nnote\n");
    cap.clearErr();
    io().messageMode = 3;
    warnMsg(1, "w\n");
    EXPECT_EQ(cur->text(), "w\n");
    EXPECT_EQ(cap.err(), "");
    io().messageMode = 2;
    warnMsg(1, "x\n");
    EXPECT_EQ(cap.err(), "x\n");
    EXPECT_EQ(run().msgCount, 3);
}

// Writes to /dev/full fail for lack of space, so the message for 110 cannot be delivered in mode
// 1. The run then ends with 118 in place of 110, and the reason goes to standard error.
TEST_F(MessagesTest, FullDiskEndsWith118) {
    auto full = os::OutStream::openFile("C:\\dev\\full", false);
    ASSERT_TRUE(full);
    io().curOut = full.get();
    EXPECT_EQ(fatal(1, 110), 118);
    EXPECT_EQ(cap.err(), "TOLVAN118: fatal error - outfile in use or Disk space is Full\n");
}

TEST_F(MessagesTest, PrintRoutines) {
    // outLine adds a newline and outPrintf does not; fileLineIfAny writes nothing at all, not even
    // the newline, when the formatted text is empty.
    outLine("a%d", 1);
    outPrintf("b");
    pfLine("p");
    fileLineIfAny(cap.errStream(), "%s", "");
    fileLineIfAny(cap.errStream(), "%s", "e");
    EXPECT_EQ(cur->text(), "a1\nb");
    EXPECT_EQ(cap.out(), "p\n");
    EXPECT_EQ(cap.err(), "e\n");
}

}  // namespace
}  // namespace tolvan
