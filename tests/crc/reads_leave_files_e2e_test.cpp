// Files that tolvan only reads stay exactly as they were: data, times to
// the nanosecond (the change time too), extended attributes and mode,
// through the CRC pass, the content search and the EA CRC; and a file that
// gives less than its listed size costs its own CRC, not the run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "crc/crc32.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

std::string ns(const struct timespec& t) { return strf("%lld.%09ld", (long long)t.tv_sec, t.tv_nsec); }

// Content CRC, times, mode and xattrs of every entry below a directory,
// read without moving any access time (O_NOATIME: the test runs as root).
void manifestBelow(int dirfd, const std::string& rel, std::map<std::string, std::string>& m) {
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_NOATIME);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    std::vector<std::string> names;
    while (d && (errno = 0, true)) {
        struct dirent* e = readdir(d);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    if (d) closedir(d);
    for (const std::string& n : names) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string line = strf("mode=%o m=%s a=%s c=%s", unsigned(st.st_mode), ns(st.st_mtim).c_str(),
                                ns(st.st_atim).c_str(), ns(st.st_ctim).c_str());
        std::string proc = strf("/proc/self/fd/%d/%s", dirfd, n.c_str());
        char names[4096];
        ssize_t len = llistxattr(proc.c_str(), names, sizeof names);
        for (ssize_t p = 0; len > 0 && p < len; p += ssize_t(std::strlen(names + p)) + 1) {
            char value[4096];
            ssize_t v = lgetxattr(proc.c_str(), names + p, value, sizeof value);
            line += strf(" %s=%.*s", names + p, int(v > 0 ? v : 0), value);
        }
        const std::string r = rel.empty() ? n : rel + "/" + n;
        if (S_ISREG(st.st_mode)) {
            int f = openat(dirfd, n.c_str(), O_RDONLY | O_NOATIME);
            std::string data;
            char buf[65536];
            for (ssize_t k; f >= 0 && (k = read(f, buf, sizeof buf)) > 0;) data.append(buf, size_t(k));
            if (f >= 0) close(f);
            line += strf(" crc=%08X", unsigned(crc32Of(data)));
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME);
            if (sub >= 0) {
                manifestBelow(sub, r, m);
                close(sub);
            }
        }
        m[r] = line;
    }
}

std::map<std::string, std::string> manifest(const std::string& root) {
    std::map<std::string, std::string> m;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME);
    manifestBelow(fd, "", m);
    close(fd);
    return m;
}

class ReadsLeaveFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        tree_ = t_.dir("tree");
        tmp_ = t_.dir("tmp");
        t_.file("tree/plain.txt", "plain NEEDLE\n");
        t_.file("tree/big.bin", std::string(3 << 20, 'b'));
        t_.file("tree/sub/ea.txt", "with EAs NEEDLE\n");
        test::setEa(t_.join("tree/sub/ea.txt"), "color", "blue");
        test::setDosAttr(t_.join("tree/sub/ea.txt"), 0x20);
        // Every access time older than its modification time, so that a
        // read would move it (relatime), with odd seconds and nanoseconds;
        // the directories too (a listing reads them).
        for (const char* f : {"plain.txt", "big.bin", "sub/ea.txt", "sub", "."}) {
            struct timespec ts[2] = {{1577836801, 500000000}, {1600000003, 123456789}};
            ASSERT_EQ(utimensat(AT_FDCWD, t_.join(std::string("tree/") + f).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    std::vector<std::string> args() const {
        return {test::progPath(tree_),           "/s",    "/Fcrc:y", "/Ecrc:y",
                "/Tdir:" + test::progPath(tmp_), "/Lfb1", "/Vn:0",   "/Ve:0"};
    }
    test::TempDir t_;
    std::string tree_, tmp_;
};

TEST_F(ReadsLeaveFiles, CrcSearchAndEaCrcChangeNothing) {
    const auto before = manifest(tree_);
    test::RunOptions o;
    o.cwd = t_.path();
    o.env = {"tolvanEautil=" + test::progPath(TOLVAN_BUILD_DIR) + "\\"};
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"/Sch:NEEDLE"}}) {
        std::vector<std::string> a = args();
        a.insert(a.end(), extra.begin(), extra.end());
        test::LimitedRun r = test::runLimited(a, o);
        ASSERT_EQ(r.status, 0) << r.err;
        // The EA CRC was taken (the utility read the file).
        EXPECT_NE(r.out.find(strf("%08X", unsigned(crc32Of(std::string("\x12\0\0\0\0\x05\x04\0color\0blue", 18))))),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(manifest(tree_), before);
}

TEST_F(ReadsLeaveFiles, AnOrdinaryOwnerChangesNothingEither) {
    // Not root: the owner may still read without moving the access time.
    chmod(t_.path().c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(t_.path())) test::giveToOrdinaryUser(e.path().string());
    test::giveToOrdinaryUser(t_.path());
    const auto before = manifest(tree_);
    test::RunOptions o;
    o.cwd = t_.path();
    o.uid = test::ordinaryUser();
    // The copies that user can reach: the program and the EA utility.
    const std::string tools = fs::path(test::binaryForAnyUser()).parent_path().string();
    o.env = {"tolvanEautil=" + test::progPath(tools) + "\\", "XDG_RUNTIME_DIR=" + tmp_};
    std::vector<std::string> a = args();
    a.push_back("/Sch:NEEDLE");
    test::LimitedRun r = test::runLimited(a, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(manifest(tree_), before);
}

TEST(ShortFiles, AFileGivingLessThanItsListedSizeCostsOnlyItsCrc) {
    // A sysfs file lists 4096 bytes and gives a few: the same as a file
    // truncated between the gathering and the CRC pass.
    const char* file = "/sys/kernel/uevent_seqnum";
    struct stat st;
    if (stat(file, &st) != 0) GTEST_SKIP() << "no sysfs mounted here";
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_LT(content.size(), size_t(st.st_size));
    test::RunOptions o;
    test::LimitedRun r =
        test::runLimited({"C:\\sys\\kernel", "/Wc:uevent_seqnum", "/Fcrc:y", "/Lfc1", "/Vn:0", "/Ve:0"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.errLines(), (std::vector<std::string>{strf("TOLVAN174: file    CRC  not computed; shorter than listed "
                                                           "(listed:%lld read:%zu) [-1]:C:\\sys\\kernel\\uevent_seqnum",
                                                           (long long)st.st_size, content.size())}));
    // The report and its totals are written; the entry's CRC is -1.
    EXPECT_NE(r.out.find("      -1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GT>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(";(msgs: 1)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvan
