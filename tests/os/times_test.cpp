// Packed times and their clamping.
#include "os/times.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

TEST_F(OsTest, PackedTimesAreClamped) {
    struct Case {
        long long t;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {test::utcTime(2024, 2, 29, 13, 45, 31), 2024, 2, 29, 13, 45, 30},
        {test::utcTime(1980, 1, 1), 1980, 1, 1, 0, 0, 0},
        {test::utcTime(1979, 12, 31, 23, 59, 59), 1980, 1, 1, 0, 0, 0},
        {0, 1980, 1, 1, 0, 0, 0},
        {test::utcTime(2107, 12, 31, 23, 59, 59), 2107, 12, 31, 23, 59, 58},
        {test::utcTime(2108, 1, 1), 2107, 12, 31, 23, 59, 58},
    };
    for (const auto& c : cases) {
        PackedStamp p = packLocalTime(std::time_t(c.t));
        EXPECT_EQ((std::vector<int>{packedYear(p.date), packedMonth(p.date), packedDay(p.date), packedHours(p.time),
                                    packedMinutes(p.time), packedSeconds(p.time)}),
                  (std::vector<int>{c.y, c.mo, c.d, c.h, c.mi, c.s}))
            << c.t;
    }
}

}  // namespace
}  // namespace tolvan::os
