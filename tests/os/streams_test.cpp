// Output streams: writes and flushes.
#include "os/streams.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

TEST_F(OsTest, StreamsWriteAndFlush) {
    auto f = OutStream::openFile("T:\\out.txt", false);
    ASSERT_NE(f, nullptr);
    f->setBufferSize(1 << 16);
    EXPECT_TRUE(f->printf("%s-%d|%s", "a", 7, std::string(2000, 'z').c_str()));
    flushAll();
    struct stat st;
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2004);
    f->close();
    auto g = OutStream::openFile("T:\\out.txt", true);
    g->write("+");
    g.reset();
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2005);
    EXPECT_EQ(OutStream::openFile("T:\\no\\such\\dir", false), nullptr);
    auto m = OutStream::memory();
    m->printf("%05d", 42);
    EXPECT_EQ(m->text(), "00042");
}

}  // namespace
}  // namespace tolvan::os
