// Packed times and their clamping.
#include "os/times.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "os/os_fixture.h"
#include "support/fault_sys.h"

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

// What the C library makes of t, packed the same way.
std::vector<int> libraryFields(std::time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int y = tm.tm_year + 1900;
    if (y < 1980) return {1980, 1, 1, 0, 0, 0};
    if (y > 2107) return {2107, 12, 31, 23, 59, 58};
    return {y, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59) / 2 * 2};
}

std::vector<int> packedFields(std::time_t t) {
    PackedStamp p = packLocalTime(t);
    return {packedYear(p.date),  packedMonth(p.date),   packedDay(p.date),
            packedHours(p.time), packedMinutes(p.time), packedSeconds(p.time)};
}

// Local times agree with the C library in zones with and without summer
// time, with half-hour offsets and changes (Lord Howe), and across every
// change of offset between 1980 and 2040, to the second on each side;
// then again after a change of zone.
TEST_F(OsTest, LocalTimesMatchTheLibraryInEveryZone) {
    const char* zones[] = {"UTC",
                           "Europe/Berlin",
                           "America/New_York",
                           "Australia/Lord_Howe",
                           "Asia/Kathmandu",
                           "right/Europe/London",
                           "Europe/Berlin"};
    int checkedZones = 0;
    for (const char* zone : zones) {
        if (std::string(zone) != "UTC" && access(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), R_OK) != 0)
            continue;
        ++checkedZones;
        setenv("TZ", zone, 1);
        tzset();
        std::vector<std::time_t> times;
        // Pseudo-random times over the packed years and a little beyond.
        uint64_t x = 88172645463325252ULL;
        for (int i = 0; i < 3000; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            times.push_back(std::time_t(test::utcTime(1975, 1, 1) + int64_t(x % (140ULL * 365 * 86400))));
        }
        // Each change of offset, found hourly and pinned to the second.
        auto offset = [](std::time_t t) {
            struct tm tm {};
            localtime_r(&t, &tm);
            return tm.tm_gmtoff;
        };
        for (std::time_t t = test::utcTime(1980, 1, 1); t < test::utcTime(2040, 1, 1); t += 3600) {
            if (offset(t) == offset(t + 3600)) continue;
            std::time_t lo = t, hi = t + 3600;
            while (hi - lo > 1) {
                std::time_t mid = lo + (hi - lo) / 2;
                (offset(mid) == offset(lo) ? lo : hi) = mid;
            }
            for (int d = -3; d <= 3; ++d) times.push_back(hi + d);
        }
        for (std::time_t t : times) EXPECT_EQ(packedFields(t), libraryFields(t)) << zone << " " << t;
    }
    EXPECT_GE(checkedZones, 1);
    setenv("TZ", "UTC", 1);
    tzset();
}

// A thread keeps a bounded table of offsets: times over more changes of
// offset than it holds (two a year for 128 years), in one order and back,
// still agree with the library, as do those of a thread of its own.
TEST_F(OsTest, LocalTimesBeyondTheThreadsTableStillMatch) {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no Europe/Berlin zone";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::vector<std::time_t> times;
    for (long long t = test::utcTime(1980, 1, 1); t < test::utcTime(2107, 12, 1); t += 86400 * 61 + 3607)
        times.push_back(std::time_t(t));
    const std::vector<std::time_t> forward = times;
    times.insert(times.end(), forward.rbegin(), forward.rend());
    for (std::time_t t : times) EXPECT_EQ(packedFields(t), libraryFields(t)) << t;
    std::thread([&] {
        for (std::time_t t : forward) EXPECT_EQ(packedFields(t), libraryFields(t)) << t;
    }).join();
    setenv("TZ", "UTC", 1);
    tzset();
}

// The clock reads go through the system table: a double's set clock is what
// the run's start, its intervals and the time symbolics see.
TEST_F(OsTest, ClockIsReadThroughTheSystemTable) {
    {
        test::FaultSys fs;
        fs.setClock(CLOCK_REALTIME, {test::utcTime(2026, 12, 21, 23, 59, 59), 987654321});
        fs.setClock(CLOCK_MONOTONIC, {5, 250999999});
        EXPECT_EQ(now(), std::time_t(test::utcTime(2026, 12, 21, 23, 59, 59)));
        EXPECT_EQ(hundredths(), 98);
        EXPECT_EQ(monotonicMs(), 5250);
        EXPECT_EQ(formatLocalTime(now(), "%Y-%m-%d %H:%M:%S"), "2026-12-21 23:59:59");
        fs.advanceClock(std::chrono::milliseconds(1013));
        EXPECT_EQ(now(), std::time_t(test::utcTime(2026, 12, 22, 0, 0, 1)));
        EXPECT_EQ(hundredths(), 0);
        EXPECT_EQ(monotonicMs(), 6263);
    }
    // Without the double the real clocks again.
    const std::time_t before = ::time(nullptr);
    const std::time_t got = now();
    EXPECT_GE(got, before);
    EXPECT_LE(got, ::time(nullptr) + 1);
    struct timespec mono {};
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_GE(monotonicMs(), (long long)mono.tv_sec * 1000 + mono.tv_nsec / 1000000);
}

}  // namespace
}  // namespace tolvan::os
