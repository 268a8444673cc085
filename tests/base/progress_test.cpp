// The text of the progress line in each phase, and its cut to the terminal
// width.
#include <gtest/gtest.h>

#include "base/progress.h"

namespace tolvan {
namespace {

ProgressLine finding(long dirs, long entries, double bytes, const std::string& dir) {
    ProgressLine p;
    p.dirs = dirs;
    p.entries = entries;
    p.bytes = bytes;
    p.currentDir = dir;
    return p;
}

TEST(ProgressText, EachPhase) {
    ProgressLine crc = finding(1204, 73844, 3.5 * 1024 * 1024 * 1024, "");
    crc.phase = ProgressLine::Phase::Crc;
    crc.crcDone = 36922;
    crc.crcTotal = 73844;
    crc.crcBytesDone = 1.25 * 1024 * 1024 * 1024;
    ProgressLine crcLater = crc;  // the pass began 4 s after the start
    crcLater.crcStartMs = 4000;
    ProgressLine crcEmpty = finding(1, 10, 0, "");
    crcEmpty.phase = ProgressLine::Phase::Crc;
    crcEmpty.crcDone = 5;
    crcEmpty.crcTotal = 10;
    ProgressLine crcDone = crcEmpty;
    crcDone.crcDone = 10;
    ProgressLine sorting = crc;
    sorting.phase = ProgressLine::Phase::Sorting;
    sorting.sortCount = 73844;
    struct Case {
        ProgressLine p;
        long long ms;
        std::string text;
    } cases[] = {
        {finding(1204, 73844, 1234567890.0, "C:\\usr\\share\\doc\\"), 2700,
         "searched 1,204 dirs  73,844 entries  1.1 GB  0:02  C:\\usr\\share\\doc\\"},
        {finding(0, 0, 0, ""), 0, "searched 0 dirs  0 entries  0 bytes  0:00"},
        {finding(3, 7, 1023, "C:\\"), 61000, "searched 3 dirs  7 entries  1023 bytes  1:01  C:\\"},
        {finding(3, 7, 2048, "C:\\x\\"), 3723000, "searched 3 dirs  7 entries  2.0 KB  1:02:03  C:\\x\\"},
        // By bytes: 1.25 of 3.5 GB is 36%, and at that pace 9 s are left.
        {crc, 5000, "CRC [#######.............]  36%  36,922/73,844 files  1.2 GB/3.5 GB  0:05  0:09 left"},
        {crcLater, 14000, "CRC [#######.............]  36%  36,922/73,844 files  1.2 GB/3.5 GB  0:14  0:18 left"},
        // Files only, with no bytes: by files.
        {crcEmpty, 5000, "CRC [##########..........]  50%  5/10 files  0 bytes/0 bytes  0:05  0:05 left"},
        {crcDone, 5000, "CRC [####################] 100%  10/10 files  0 bytes/0 bytes  0:05"},
        {sorting, 7000, "sorting 73,844 entries  0:07"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressText(c.p, c.ms, 200), c.text);
}

TEST(ProgressText, CutToTheWidth) {
    const std::string dir = "C:\\usr\\share\\doc\\some-package\\examples\\";
    ProgressLine p = finding(12, 345, 0, dir);
    const std::string head = "searched 12 dirs  345 entries  0 bytes  0:00";
    // Room for all, for the end of the directory behind "...", for no
    // directory at all, and a cut of the counts themselves.
    EXPECT_EQ(progressText(p, 0, int(head.size() + 2 + dir.size())), head + "  " + dir);
    EXPECT_EQ(progressText(p, 0, int(head.size() + 2 + 12)), head + "  ...examples\\");
    EXPECT_EQ(progressText(p, 0, int(head.size() + 4)), head);
    EXPECT_EQ(progressText(p, 0, 10), "searched 1");
    // Characters, not bytes, count: a name in UTF-8 is cut between them.
    p.currentDir = "C:\\\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\\";
    EXPECT_EQ(progressText(p, 0, int(head.size() + 2 + 8)), head + "  C:\\\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\\");
    EXPECT_EQ(progressText(p, 0, int(head.size() + 2 + 7)), head + "  ...\xc3\xa4\xc3\xa4\xc3\xa4\\");
}

}  // namespace
}  // namespace tolvan
