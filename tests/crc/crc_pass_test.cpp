/*
 * Runs crcPass over entries built for real or merely listed files, then reads back the record
 * text, the captured messages and the shared progress state; later tests call crc32file and
 * crc32fileStrict directly. Options, exclusion lists, pools and CRC state are global, so the
 * fixture sets them up before a test and a test changes just what it is about. Entries must be
 * added before the pass, since it works on the list the builder fills. The columns hold a CRC, 0
 * for no data, or a negative code for the reason there is none: -1 unreadable, -2 not requested,
 * -3 outside the size range, -4 excluded, -5 too big.
 */
#include "crc/crc_pass.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/messages.h"
#include "crc/crc_fixture.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "options/options.h"
#include "options/value_lists.h"
#include "os/memory.h"
#include "order/found_fixture.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;

// Cuts a column out of the whole record line and strips its padding, so a column written at the
// wrong position shows up as a wrong value.
std::string field(const FileEntry& e, size_t pos, size_t len) {
    return trimSpaces('B', std::string_view(recordText(e)).substr(pos, len));
}
// Unlike the fixture header's function of the same name, which asks fileCrcText, this one reads
// the column of the finished record.
std::string fileCrcOf(const FileEntry& e) { return field(e, col::fileCrc, col::fileCrcLen); }
std::string eaCrcOf(const FileEntry& e) { return field(e, col::eaCrc, col::eaCrcLen); }
std::string hex8(uint32_t v) { return strf("%08X", v); }

// The search resumes one character after a hit, not after the whole match, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The members are constructed before SetUp and destroyed after TearDown, so the pools are released
// while the builder still exists.
class CrcPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pools come first: the tests add their entries after this point.
        setUpPools();
        test::plainCrcRun();
    }
    void TearDown() override {
        // The exclusion list is global and outlasts the fixture object.
        optLists().xr2.clear();
        releasePools();
    }
    static void setYes(Opt o, bool yes) { test::setYesNo(o, yes); }
    // The trailing backslash lets a test append a file name directly to get the path the messages
    // print.
    std::string dirOf(const std::string& sub = "") {
        std::string host = sub.empty() ? tmp_.path() : tmp_.dir(sub);
        return test::progPath(host) + "\\";
    }
    // A real file and its entry; `listed` is the size the entry records.
    EntrySpec specOf(const std::string& rel, const std::string& content, double listed = -1) {
        // A relative name may hold a directory: "sub/b" is split below into a directory ending in
        // "sub\" and the name "b".
        std::string host = tmp_.file(rel, content);
        std::filesystem::path p(host);
        return EntrySpec{.dir = test::progPath(p.parent_path().string()) + "\\",
                         .name = p.filename().string(),
                         .size = listed < 0 ? double(content.size()) : listed};
    }
    // Tests keep these references while adding more entries, so adding an entry must not move the
    // earlier ones.
    FileEntry& file(const std::string& rel, const std::string& content, double listed = -1) {
        return b_.add(specOf(rel, content, listed));
    }
    test::TempDir tmp_;
    FoundBuilder b_;
    test::CapturedChannels cap_;
};

// With no entries the pass must succeed and leave both arrays null.
TEST_F(CrcPassTest, EmptyListAllocatesNothing) {
    EXPECT_EQ(crcPass(currentRun()), 0);
    EXPECT_EQ(found().list, nullptr);
    EXPECT_EQ(found().Uq, nullptr);
}

TEST_F(CrcPassTest, ChecksumsAndUnreadableFiles) {
    FileEntry& empty = file("empty", "");
    FileEntry& abc = file("abc", "abc");
    // Holds 12 bytes but is listed with 10. Enough data is there, yet a file that no longer has
    // its listed size gets no CRC.
    FileEntry& grown = file("grown", "0123456789AB", 10);
    // Truncated between the gathering and the pass: it costs its own CRC only.
    FileEntry& shrunk = file("shrunk", "012", 10);
    FileEntry& gone = file("gone", "x");
    FileEntry& after = file("after", "abc");
    // Removed only after its entry was made, so the pass meets a listed file that is no longer
    // there.
    std::filesystem::remove(tmp_.join("gone"));
    EXPECT_EQ(crcPass(currentRun()), 0);
    EXPECT_EQ(fileCrcOf(empty), "0");
    EXPECT_EQ(fileCrcOf(abc), "352441C2");
    EXPECT_EQ(fileCrcOf(grown), "-1");
    EXPECT_EQ(fileCrcOf(shrunk), "-1");
    EXPECT_EQ(fileCrcOf(gone), "-1");
    EXPECT_EQ(fileCrcOf(after), "352441C2");
    std::string path = std::string(grown.pDirName) + grown.pName;
    EXPECT_NE(cap_.err().find("TOLVAN158: file    CRC  not computed; data inAccessable    [-1]:" + path + "\n"),
              std::string::npos)
        << cap_.err();
    // One warning each for grown, shrunk and gone; the files around them are still summed, and the
    // pass returns 0.
    EXPECT_EQ(countOf(cap_.err(), "TOLVAN158:"), 3u);
    // Only a lower bound: plainCrcRun does not set this counter back to zero.
    EXPECT_EQ(run().msgCount >= 3, true);
}

TEST_F(CrcPassTest, NotRequestedStillCountsBigFiles) {
    // With file CRCs off even the empty file gets -2 rather than the 0 it gets when they are on.
    setYes(Opt::Fcrc, false);
    FileEntry& empty = file("empty", "");
    FileEntry& abc = file("abc", "abc");
    // Only an entry, with no file behind it. The listed 3e9 is above 2147483648, which is enough
    // for the warning and the count.
    FileEntry& big = b_.add(EntrySpec{.dir = dirOf(), .name = "huge", .size = 3e9});
    crcPass(currentRun());
    EXPECT_EQ(fileCrcOf(empty), "-2");
    EXPECT_EQ(fileCrcOf(abc), "-2");
    EXPECT_EQ(fileCrcOf(big), "-2");
    EXPECT_EQ(crcState().bigFileCount, 1);
    EXPECT_EQ(cap_.err(), "TOLVAN159: file size is >= 2 gigabytes ... [size:    3000000000]:" + dirOf() + "huge\n");
}

TEST_F(CrcPassTest, SizeRangeExcludesOutsideFiles) {
    struct Case {
        const char* range;
        size_t size;
        bool checksummed;
    };
    // Both ends of the range belong to it, as 1000 and 5000 show, and $ leaves the upper end open.
    const Case
        cases[] =
            {
                {"1000,5000", 999, false},  {"1000,5000", 1000, true}, {"1000,5000", 5000, true},
                {"1000,5000", 5001, false}, {"1000,$", 999, false},    {"1000,$", 1000000, true},
                {"1000,5000", 0, true},  // empty files get "0" whatever the range
            };
    for (const Case& c : cases) {
        // A builder per case keeps the pass to one entry, which the exact comparison of the
        // messages below relies on.
        FoundBuilder b;
        secondSlot(Opt::Src) = c.range;
        std::string content(c.size, 'q');
        // The name comes from the size, so the two cases of 999 bytes write the same file with the
        // same content.
        FileEntry& e = b.add(specOf(strf("r%zu", c.size), content));
        cap_.clearErr();
        crcPass(currentRun());
        std::string expect = c.size == 0 ? "0" : c.checksummed ? hex8(crc32Of(content)) : "-3";
        EXPECT_EQ(fileCrcOf(e), expect) << c.range << " " << c.size;
        if (!c.checksummed) {
            // Both ranges start at 1000, so a refused size under 1000 fell below the range and any
            // other lies above it. The stray quote is part of the expected message.
            const char* side = c.size < 1000 ? "file    CRC  not computed; below loEnd of"
                                             : "file    CRC  not computed' above HiEnd of";
            EXPECT_EQ(cap_.err(), strf("TOLVAN156: %s /Src:[-3]:%s%s\n", side, e.pDirName, e.pName));
        } else {
            EXPECT_EQ(cap_.err(), "");
        }
    }
}

TEST_F(CrcPassTest, CrcExclusionsBySuffixAndPrefix) {
    std::string sub = dirOf("sub");
    std::string other = dirOf("other");
    // The suffix matches regardless of case. A prefix is compared with the directory and name
    // together: the third value ends in "other\X" and catches other\xy, again regardless of case.
    // A prefix keyword with nothing after it and an unknown "/short" must exclude nothing, which
    // the file keep shows.
    optLists().xr2 = {".TMP", "/prefix/" + sub, "/dirPrefix/" + other + "X", "/PREFIX/", "/short"};
    FileEntry& tmpFile = file("a.tmp", "data");
    FileEntry& inSub = file("sub/b", "data");
    FileEntry& inOther = file("other/xy", "data");
    FileEntry& keep = file("keep", "data");
    FileEntry& emptyTmp = file("empty.tmp", "");
    // The trace makes the pass name each excluded file on standard output, which is checked at the
    // end.
    run().debugTrace = 1;
    crcPass(currentRun());
    run().debugTrace = 0;
    EXPECT_EQ(fileCrcOf(tmpFile), "-4");
    EXPECT_EQ(fileCrcOf(inSub), "-4");
    EXPECT_EQ(fileCrcOf(inOther), "-4");
    EXPECT_EQ(fileCrcOf(keep), hex8(crc32Of("data")));
    // The suffix matches this file as well, but an empty file gets 0 before exclusions count, so
    // there are three warnings and not four.
    EXPECT_EQ(fileCrcOf(emptyTmp), "0");
    EXPECT_EQ(countOf(cap_.err(), "TOLVAN162: file CRC not computed; .................. /Xr2:[-4]:"), 3u);
    EXPECT_NE(cap_.out().find("excluding CRC:" + sub + "b\n"), std::string::npos) << cap_.out();
}

TEST_F(CrcPassTest, TwoGigabytesIsTheLimit) {
    // Files of 2 GiB and one byte less as the system reports them; the
    // second holds "abc" and then zero bytes.
    test::FaultSys fs;
    // The host files stay tiny. The listed size and the size the system reports are set to the
    // same value, so neither file looks as if it had changed since it was listed.
    FileEntry& atLimit = file("big", "", 2147483648.0);
    FileEntry& below = file("below", "abc", 2147483647.0);
    fs.setSize(tmp_.join("big"), false, 2147483648LL);
    fs.setSize(tmp_.join("below"), false, 2147483647LL);
    crcPass(currentRun());
    EXPECT_EQ(fileCrcOf(atLimit), "-5");
    EXPECT_EQ(fileCrcOf(below), "06CF1256");
    // 2147483648 is 2 to the 31st and already too big; one byte less is summed and not counted.
    EXPECT_EQ(crcState().bigFileCount, 1);
    std::string path = dirOf() + "big";
    // The general size warning comes first, then the one that says why the CRC is missing.
    EXPECT_EQ(cap_.err(), "TOLVAN159: file size is >= 2 gigabytes ... [size:    2147483648]:" + path +
                              "\nTOLVAN157: file CRC not computed; >=2gig (>=2*31) in size  [-5]:" + path + "\n");
}

TEST_F(CrcPassTest, EaColumn) {
    struct Case {
        bool eaCrcOn;
        long eaSize;
        const char* crc;
        const char* eaSizeCol;
        const char* warnings;
    };
    // An entry without extended attributes gets 0 whether or not their CRC is asked for. A
    // negative size is shown as -1 in the column, while the message keeps the original -5. Several
    // expected warnings are separated by a bar.
    const Case cases[] = {
        {true, 0, "0", "0", ""},
        {false, 0, "0", "0", ""},
        {false, 30, "-2", "30", ""},
        {true, 30, "-1", "30", "TOLVAN161: file ea CRC  not computed; data inAccessable    [-1]:"},
        {false, -5, "-2", "-1", "TOLVAN160: file ea size ...................inAccessable    :[-5] "},
        {true, -5, "-1", "-1",
         "TOLVAN160: file ea size ...................inAccessable    :[-5] |TOLVAN161: file ea CRC  not computed; data "
         "inAccessable    [-1]:"},
    };
    for (const Case& c : cases) {
        FoundBuilder b;
        setYes(Opt::Ecrc, c.eaCrcOn);
        FileEntry& e = b.add(EntrySpec{.dir = dirOf(), .name = "f", .eaSize = c.eaSize});
        cap_.clearErr();
        crcPass(currentRun());
        EXPECT_EQ(eaCrcOf(e), c.crc) << c.eaCrcOn << c.eaSize;
        EXPECT_EQ(field(e, col::eaSize, col::eaSizeLen), c.eaSizeCol) << c.eaCrcOn << c.eaSize;
        std::string expect;
        std::string w = c.warnings;
        // Each part between bars becomes one line ending in the path. The last row gives two
        // lines: the first pass of the loop stops at the bar, the second finds none and leaves. An
        // empty text must skip the loop, or a bare path would be expected where no message is.
        for (size_t start = 0; !w.empty() && start <= w.size();) {
            size_t bar = w.find('|', start);
            std::string part = w.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            expect += part + dirOf() + "f\n";
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        EXPECT_EQ(cap_.err(), expect) << c.eaCrcOn << c.eaSize;
    }
}

TEST_F(CrcPassTest, MiscFlagsSilenceTheWarnings) {
    // Without these flags the codes still go into the columns and only the messages disappear.
    optionValues().mfFlags = "";
    setYes(Opt::Ecrc, true);
    // The files e.x and g are listed with 6 bytes and so lie inside this range; their codes
    // therefore come from the exclusion and the changed size, not from the range.
    secondSlot(Opt::Src) = "5,$";
    optLists().xr2 = {".x"};
    FileEntry& small = file("s", "abc");
    FileEntry& excluded = file("e.x", "abcdef");
    FileEntry& grown = file("g", "abcdefgh", 6);
    FileEntry& noEas = b_.add(EntrySpec{.dir = dirOf(), .name = "n", .size = 3e9, .eaSize = -1});
    crcPass(currentRun());
    EXPECT_EQ(fileCrcOf(small), "-3");
    EXPECT_EQ(fileCrcOf(excluded), "-4");
    EXPECT_EQ(fileCrcOf(grown), "-1");
    EXPECT_EQ(fileCrcOf(noEas), "-5");
    EXPECT_EQ(eaCrcOf(noEas), "-1");
    EXPECT_EQ(cap_.err(), "");
}

TEST_F(CrcPassTest, WorkersAheadChangeNothingButTheSpeed) {
    // Files of many sizes, one listed three times in different spellings,
    // one that grew since it was gathered, one gone, one excluded, and a
    // last large one; every file with old times that reading would move.
    optLists().xr2 = {".x"};
    long long old = test::utcTime(2001, 2, 3, 4, 5, 6);
    std::vector<std::string> hosts;
    std::vector<std::pair<std::string, std::string>> contents;  // relative name, data
    for (int i = 0; i < 40; ++i) {
        std::string data(size_t(i * 977 % 5000), char('a' + i % 26));
        // Every seventh file grows past 1 MiB. For i = 7 that is 7 * 977 % 5000 = 1839 letters and
        // then 1048583 bytes of value 7.
        if (i % 7 == 0) data.append(1048576 + size_t(i), char(i));
        contents.push_back({strf("f%02d", i), data});
    }
    contents.push_back({"dup", "shared file"});
    contents.push_back({"grown", "0123456789AB"});
    contents.push_back({"skip.x", "excluded"});
    contents.push_back({"large", std::string(11 * 1048576 + 3, 'L')});
    for (const auto& [name, data] : contents) hosts.push_back(tmp_.file(name, data));

    auto run = [&](int threads, std::string& stderrText) {
        // Put back before each pass, so that the time checks below judge this pass and not an
        // earlier one.
        for (const std::string& h : hosts) test::setMtime(h, old);
        FoundBuilder b;
        std::vector<FileEntry*> entries;
        for (const auto& [name, data] : contents) {
            double listed = name == "grown" ? 10 : double(data.size());
            entries.push_back(&b.add(EntrySpec{.dir = dirOf(), .name = name, .size = listed}));
            // The two other spellings must reach the same host file: only grown and gone are
            // expected to fail. The entry "gone" never had a file.
            if (name == "dup") {
                entries.push_back(&b.add(EntrySpec{.dir = dirOf(), .name = "DUP", .size = double(data.size())}));
                entries.push_back(&b.add(EntrySpec{.dir = dirOf(), .name = "Dup", .size = double(data.size())}));
                entries.push_back(&b.add(EntrySpec{.dir = dirOf(), .name = "gone", .size = 5}));
            }
        }
        // The thread count must be set after the fresh state, which would otherwise overwrite it.
        crcState() = CrcState{};
        crcState().aheadThreads = threads;
        cap_.clearErr();
        crcPass(currentRun());
        stderrText = cap_.err();
        std::vector<std::string> records;
        for (FileEntry* e : entries) records.push_back(recordText(*e));
        EXPECT_EQ(crcState().crcSizeClass, 'B') << threads;
        EXPECT_EQ(crcState().crcFraction, 1.0) << threads;
        // Excluded and unreadable entries count as done too.
        EXPECT_EQ(crcState().crcEntriesDone, long(entries.size())) << threads;
        // Reading must leave no trace in the file times, with or without workers.
        for (const std::string& h : hosts) {
            struct stat st {};
            EXPECT_EQ(stat(h.c_str(), &st), 0);
            EXPECT_EQ(st.st_atime, time_t(old)) << threads << " " << h;
            EXPECT_EQ(st.st_mtime, time_t(old)) << threads << " " << h;
        }
        return records;
    };

    std::string alone;
    std::vector<std::string> expected = run(0, alone);
    // Leaves out the last four contents: dup, grown, skip.x and large. The extra entries are added
    // only after dup, so up to there a record and its content share the same index.
    for (size_t i = 0; i < contents.size() - 4; ++i) {
        const std::string& data = contents[i].second;
        EXPECT_EQ(trimSpaces('B', std::string_view(expected[i]).substr(col::fileCrc, col::fileCrcLen)),
                  data.empty() ? "0" : hex8(crc32Of(data)))
            << i;
    }
    EXPECT_EQ(countOf(alone, "TOLVAN158:"), 2u) << alone;  // grown, gone
    EXPECT_EQ(countOf(alone, "TOLVAN162:"), 1u) << alone;
    for (int threads : {1, 4}) {
        std::string text;
        EXPECT_EQ(run(threads, text), expected) << threads;
        // Equal text also means equal order: messages must come out in list order however the
        // workers finish.
        EXPECT_EQ(text, alone) << threads;
    }
}

TEST_F(CrcPassTest, RecordWrittenBackInTheOutputFormat) {
    FileEntry& e = b_.add(
        EntrySpec{.dir = dirOf(), .name = "nofile", .attr = 0x2a, .eaSize = 12, .reqCode = "1Z", .schCount = 0xab});
    optionValues().mfFlags = "";
    setYes(Opt::Fcrc, false);
    crcPass(currentRun());
    // The whole line is compared, so a shifted or resized column fails here. The directory's
    // length is part of the record and varies with the temporary directory, so it is worked out.
    EXPECT_EQ(recordText(e), "2020-01-02 03:04:06         12       -2             0       -2       2A        1 " +
                                 strf("%3d", int(dirOf().size())) + "  1Z a   1   1 002D00AB");
}

TEST_F(CrcPassTest, ArraysAndProgress) {
    FileEntry& first = file("one", "1");
    FileEntry& second = file("two", "22");
    FileEntry& third = file("three", "333");
    crcPass(currentRun());
    // Must stop the test on failure, because the lines below index by this count.
    ASSERT_EQ(found().count, 3);
    EXPECT_EQ(&found().at(0), &first);
    EXPECT_EQ(&found().at(1), &second);
    EXPECT_EQ(&found().at(2), &third);
    // The pass leaves the entries in the order they were added.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(found().list[i], i);
    // The unique marks are set up only when a report asks for them.
    EXPECT_EQ(found().Uq, nullptr);
    setUpUniqueMarks();
    // Each mark takes ten bytes, blanks and a closing zero, so it can be read as a string of its
    // own.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(found().Uq + i * 10), "         ");
    EXPECT_EQ(crcState().crcEntriesDone, 3);
    EXPECT_EQ(crcState().crcFraction, 1.0);
    // The progress text keeps the entry handled last.
    EXPECT_EQ(global().activityText, "Tot/CRC:" + dirOf() + "three");
}

// A type of its own gives these tests their own suite name, with the same set-up.
class Crc32FileTest : public CrcPassTest {};

TEST_F(Crc32FileTest, ChunksRemainderAndShortFiles) {
    std::string data(3 * 1048576 + 5, '\0');
    uint32_t seed = 1;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        // Takes higher bits of the seed, as the low bits of such a generator repeat after a short
        // period.
        c = char(seed >> 16);
    }
    std::string host = tmp_.file("data.bin", data);
    std::string path = test::progPath(host);
    // crc32file puts a blank before the eight digits; the strict variant returns them without it.
    std::string expect = " " + hex8(crc32Of(data));
    EXPECT_EQ(crc32file(path, uint32_t(data.size())), expect);
    std::vector<char> streamBuffer(4194304);
    // The state keeps a bare pointer to this local buffer, so it must be cleared before the buffer
    // goes away. The result must be the same with and without it.
    crcState().readBuffer = streamBuffer.data();
    EXPECT_EQ(crc32file(path, uint32_t(data.size())), expect);
    EXPECT_EQ(crcState().crcSizeClass, 'A');
    EXPECT_EQ(crcState().crcFraction, 1.0);
    // The first `size` bytes only.
    EXPECT_EQ(crc32file(path, 1048576), " " + hex8(crc32Of(data.substr(0, 1048576))));
    // Ten bytes more than the file holds. The count in the text covers whole 1 MiB chunks only:
    // 3145728, without the 5 bytes left over.
    EXPECT_EQ(crc32file(path, 3145743), "*error in crc32file; size:3145743 read:3145728");
    EXPECT_EQ(crc32fileStrict(path, 3), hex8(crc32Of(data.substr(0, 3))));
    crcState().readBuffer = nullptr;
}

TEST_F(Crc32FileTest, ErrorsAndTheStrictVariant) {
    std::string missing = test::progPath(tmp_.join("missing"));
    // A file that cannot be opened gives the bare error text without sizes, and the reason goes to
    // the error channel after the path.
    EXPECT_EQ(crc32file(missing, 4), "*error in crc32file");
    EXPECT_EQ(cap_.err().rfind(missing + ":", 0), 0u) << cap_.err();
    std::string shortFile = test::progPath(tmp_.file("short", "abc"));
    cap_.clearErr();
    try {
        crc32fileStrict(shortFile, 10);
        // Reached only if the strict variant returns instead of throwing.
        FAIL() << "no fatal message";
    } catch (const RunExit& e) {
        EXPECT_EQ(e.status, 120);
    }
    // Searching backwards from position 0 tests for a prefix, so later output does not matter. The
    // read count is 0 because 3 bytes do not fill a chunk.
    EXPECT_EQ(cap_.err().rfind("TOLVAN120:fatal error during CRC Computation: " + shortFile +
                                   "; (*error in crc32file; size:10 read:0)\n",
                               0),
              0u)
        << cap_.err();
}

// A file of 64 MiB or more is summed in blocks by several threads when the
// run may use two processors or more: the CRC, the bytes read and the
// fraction done are those of the reading in one run, at the size the
// split starts from, at block boundaries and past them, and when the
// system refuses every thread (the calling one then sums every block).
TEST_F(Crc32FileTest, LargeFilesSummedInBlocksGiveTheSameResults) {
    constexpr size_t kMiB = 1048576;
    std::string data(73 * kMiB + 11, '\0');
    uint32_t seed = 3;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    const std::string path = test::progPath(tmp_.file("large.bin", data));
    // One byte either side of the 64 MiB limit, then a later boundary with and without an extra
    // byte, then a size with an uneven end.
    const size_t sizes[] = {64 * kMiB - 1, 64 * kMiB, 64 * kMiB + 1, 72 * kMiB, 72 * kMiB + 1, data.size()};
    for (bool refuse : {false, true}) {
        // Declared inside the loop, so the refusal of threads lasts for the second round only.
        std::optional<test::FaultSys> fs;
        if (refuse) {
            fs.emplace();
            fs->add({test::Service::ThreadCreate, "", false, 1, true, EAGAIN});
        }
        for (size_t size : sizes) {
            // A value no finished read leaves behind, so the 1.0 below must come from this call.
            crcState().crcFraction = 0.5;
            uint64_t got = 0;
            EXPECT_EQ(crc32file(path, uint32_t(size), {}, &got),
                      " " + hex8(crc32Of(std::string_view(data).substr(0, size))))
                << size << " " << refuse;
            EXPECT_EQ(got, size);
            EXPECT_EQ(crcState().crcFraction, 1.0);
            // The class is C one byte below 64 MiB too, so it does not tell whether the file was
            // split.
            EXPECT_EQ(crcState().crcSizeClass, 'C');
        }
        // With a single processor no thread need be asked for, and then none can be refused.
        if (refuse && os::usableProcessors() >= 2) {
            EXPECT_GT(fs->failed(), 0);
        }
    }
    // Asked for more than the file holds, the blocks fall short and the
    // reading in one run reports what it finds.
    const uint32_t asked = uint32_t(data.size() + 2 * kMiB);
    uint64_t got = 0;
    // The two counts differ: the text gives whole chunks, 76546048, while the count handed back
    // includes the last 11 bytes, 76546059.
    EXPECT_EQ(crc32file(path, asked, {}, &got),
              strf("*error in crc32file; size:%d read:%d", int(asked), int(73 * kMiB)));
    EXPECT_EQ(got, data.size());
    // Coming up short is reported only through the returned text; crc32file writes no message for
    // it.
    EXPECT_EQ(cap_.err(), "");
}

TEST_F(Crc32FileTest, LastAccessTimeIsKept) {
    std::string host = tmp_.file("kept", std::string(5000, 'k'));
    long long t = test::utcTime(2001, 2, 3, 4, 5, 6);
    // The times lie years back, so a read would normally move the access time; finding it
    // unchanged means it was put back.
    test::setMtime(host, t);
    EXPECT_EQ(crc32file(test::progPath(host), 5000), " " + hex8(crc32Of(std::string(5000, 'k'))));
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, time_t(t));
    EXPECT_EQ(st.st_mtime, time_t(t));
}

TEST_F(Crc32FileTest, UnmovedAccessTimeLeavesExactTimesAlone) {
    std::string host = tmp_.file("recent", "r");
    // utimensat takes the access time first and the modification time second.
    struct timespec ts[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &ts[0]), 0);
    ts[1].tv_sec = ts[0].tv_sec - 101;  // odd seconds and nanoseconds, older than the access time
    ts[1].tv_nsec = 123456789;
    // With the access time newer than the modification time, a file system mounted with relatime
    // does not move it on reading, so there is nothing to put back.
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), ts, 0), 0);
    crc32file(test::progPath(host), 1);
    struct stat after {};
    ASSERT_EQ(stat(host.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, ts[1].tv_sec);
    // Writing the times back in a coarser form would lose these nanoseconds.
    EXPECT_EQ(after.st_mtim.tv_nsec, ts[1].tv_nsec);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Read-ahead workers that the system will not give (no more threads): the
// pass reads their files itself and writes the same records.
TEST_F(CrcPassTest, WorkersThatCannotBeMadeChangeNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back(strf("w%02d", i));
        tmp_.file(names.back(), std::string(size_t(100 + i * 3333), char('a' + i)));
    }
    auto records = [&](int threads) {
        FoundBuilder b;
        std::vector<FileEntry*> entries;
        // The size is worked out before the entry is appended, so entries.size() is still the
        // index of the name: w02 is listed with 100 + 2 * 3333 = 6766 bytes, just what was written
        // for it.
        for (const std::string& n : names)
            entries.push_back(
                &b.add(EntrySpec{.dir = dirOf(), .name = n, .size = double(100 + entries.size() * 3333)}));
        crcState() = CrcState{};
        crcState().aheadThreads = threads;
        cap_.clearErr();
        crcPass(currentRun());
        std::vector<std::string> out;
        for (FileEntry* e : entries) out.push_back(recordText(*e));
        // The messages go in as a last element, so one comparison covers records and messages.
        out.push_back(cap_.err());
        return out;
    };
    const std::vector<std::string> expected = records(0);
    // Refusing from the first request leaves no worker at all; refusing from the third leaves two
    // at work.
    for (long from : {1L, 3L}) {
        test::FaultSys fs;
        fs.add({test::Service::ThreadCreate, "", false, from, true, EAGAIN});
        EXPECT_EQ(expected, records(4)) << from;
        // Four workers are wanted but only one request fails: after a refusal the pass asks for no
        // more.
        EXPECT_EQ(1, fs.failed()) << from;
    }
}

}  // namespace
}  // namespace tolvan
