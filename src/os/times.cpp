// Times: packed dates and times in local time, the clock, sleeps.
#include "os/times.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/layer.h"
#include "os/sys.h"

namespace tolvan::os {

namespace {

PackedStamp packFields(int year, int month, int day, int hours, int minutes, int seconds) {
    PackedStamp s;
    if (year < 1980) {
        s.date = uint16_t((0 << 9) | (1 << 5) | 1);
        s.time = 0;
        return s;
    }
    if (year > 2107) {
        s.date = uint16_t((127 << 9) | (12 << 5) | 31);
        s.time = uint16_t((23 << 11) | (59 << 5) | 29);
        return s;
    }
    s.date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    s.time = uint16_t((hours << 11) | (minutes << 5) | (std::min(seconds, 59) / 2));
    return s;
}

// Calendar fields of a count of seconds since the epoch, without a time zone.
struct CivilTime {
    int year, month, day, hours, minutes, seconds;
    bool operator==(const CivilTime&) const = default;
};
CivilTime civilOf(int64_t t) {
    int64_t days = t / 86400 - (t % 86400 < 0 ? 1 : 0);
    int64_t rest = t - days * 86400;
    // Days to year, month and day in the proleptic Gregorian calendar.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    int y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d, int(rest / 3600), int(rest % 3600 / 60), int(rest % 60)};
}

CivilTime civilOf(const struct tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool localFields(std::time_t t, CivilTime& out) {
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return false;
    out = civilOf(tm);
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysOf(int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The local time of t minus t, in seconds, as the C library gives it (it
// takes a leap-second zone's count into account too); INT64_MIN when the
// library cannot convert t.
int64_t offsetAt(int64_t t) {
    std::time_t tt = std::time_t(t);
    struct tm tm {};
    if (!::localtime_r(&tt, &tm) || tm.tm_sec > 59) return INT64_MIN;
    int64_t local = daysOf(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600LL +
                    tm.tm_min * 60LL + tm.tm_sec;
    return local - t;
}

// Intervals [start, end) of constant offset, found through the C library
// at their bounds and kept per thread, so that converting the stamps of a
// tree takes no lock (the library's time-zone lock serialises every
// worker) and costs a lookup. A changed time zone is seen through the TZ
// value (setenv gives a new text) and empties the table; tzname and
// timezone are no sign of it, since the library rewrites them on every
// conversion, for the time converted.
struct OffsetSpan {
    int64_t start, end;
    int64_t offset;
};
// Fixed storage: a thread's table has no destructor to register (which
// needs memory the thread may not get) and never allocates. Full, it
// starts again.
constexpr size_t kMaxSpans = 128;
struct OffsetTable {
    OffsetSpan spans[kMaxSpans];  // by start
    size_t count = 0;
    size_t last = 0;
    bool started = false;
    const char* tz = nullptr;  // the TZ value seen (setenv gives a new one)
};
OffsetTable& offsetTable() {
    thread_local OffsetTable table;
    return table;
}

// Offsets are probed at most a day apart, so no pair of changes within a
// day goes unseen; a span reaches at most about 400 days each way.
constexpr int64_t kStepMax = 86400, kReach = 400 * 86400LL;

// The first time after `same` (offset `off`) up to `other` (a different
// offset) where the offset is no longer `off`; `other` is the later one
// when forward, else the earlier.
int64_t boundary(int64_t same, int64_t other, int64_t off) {
    // Invariant: offsetAt(same) == off, offsetAt(other) != off.
    while (same - other > 1 || other - same > 1) {
        int64_t mid = same + (other - same) / 2;
        if (offsetAt(mid) == off)
            same = mid;
        else
            other = mid;
    }
    return other;
}

// The span around t, found by stepping out from t in growing steps.
bool findSpan(int64_t t, OffsetSpan& span) {
    const int64_t off = offsetAt(t);
    if (off == INT64_MIN) return false;
    span.offset = off;
    // Forward: the first second with another offset.
    int64_t at = t, step = 3600;
    span.end = t + kReach;
    while (at < t + kReach) {
        int64_t next = std::min(at + step, t + kReach);
        if (offsetAt(next) != off) {
            span.end = boundary(at, next, off);
            break;
        }
        at = next;
        step = std::min(step * 2, kStepMax);
    }
    if (at >= t + kReach) span.end = t + kReach;
    // Backward: the last second with another offset, plus one.
    at = t;
    step = 3600;
    span.start = t - kReach;
    while (at > t - kReach) {
        int64_t next = std::max(at - step, t - kReach);
        if (offsetAt(next) != off) {
            span.start = boundary(at, next, off) + 1;
            break;
        }
        at = next;
        step = std::min(step * 2, kStepMax);
    }
    return true;
}

// The offset at t from the table, extended when t is in no span.
bool cachedOffset(int64_t t, int64_t& offset) {
    OffsetTable& tab = offsetTable();
    const char* tz = std::getenv("TZ");
    if (!tab.started || tab.tz != tz) {
        tab.count = 0;
        tab.last = 0;
        tab.started = true;
        tab.tz = tz;
    }
    auto inside = [t](const OffsetSpan& s) { return s.start <= t && t < s.end; };
    if (tab.last < tab.count && inside(tab.spans[tab.last])) {
        offset = tab.spans[tab.last].offset;
        return true;
    }
    auto byStart = [](int64_t v, const OffsetSpan& s) { return v < s.start; };
    OffsetSpan* it = std::upper_bound(tab.spans, tab.spans + tab.count, t, byStart);
    if (it != tab.spans && inside(*(it - 1))) {
        tab.last = size_t(it - 1 - tab.spans);
        offset = tab.spans[tab.last].offset;
        return true;
    }
    OffsetSpan span{};
    if (!findSpan(t, span)) return false;
    if (tab.count == kMaxSpans) {
        tab.count = 0;
        it = tab.spans;
    }
    std::copy_backward(it, tab.spans + tab.count, tab.spans + tab.count + 1);
    *it = span;
    ++tab.count;
    tab.last = size_t(it - tab.spans);
    offset = span.offset;
    return true;
}

}  // namespace

int packedYear(uint16_t date) { return 1980 + (date >> 9); }
int packedMonth(uint16_t date) { return (date >> 5) & 0x0F; }
int packedDay(uint16_t date) { return date & 0x1F; }
int packedHours(uint16_t time) { return time >> 11; }
int packedMinutes(uint16_t time) { return (time >> 5) & 0x3F; }
int packedSeconds(uint16_t time) { return 2 * (time & 0x1F); }

PackedStamp packLocalTime(std::time_t t) {
    // Far outside the packed years the C library decides alone.
    constexpr int64_t kFar = int64_t(1) << 40;
    CivilTime c;
    if (int64_t(t) > kFar || int64_t(t) < -kFar) {
        if (!localFields(t, c)) return packFields(0, 1, 1, 0, 0, 0);
        return packFields(c.year, c.month, c.day, c.hours, c.minutes, c.seconds);
    }
    int64_t offset = 0;
    if (cachedOffset(int64_t(t), offset)) {
        c = civilOf(int64_t(t) + offset);
    } else if (!localFields(t, c)) {
        return packFields(0, 1, 1, 0, 0, 0);
    }
    return packFields(c.year, c.month, c.day, c.hours, c.minutes, c.seconds);
}

std::time_t unpackLocal(PackedStamp s) {
    struct tm tm {};
    tm.tm_year = packedYear(s.date) - 1900;
    tm.tm_mon = packedMonth(s.date) - 1;
    tm.tm_mday = packedDay(s.date);
    tm.tm_hour = packedHours(s.time);
    tm.tm_min = packedMinutes(s.time);
    tm.tm_sec = packedSeconds(s.time);
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

namespace {

// The clocks through the system table, so that a test can set them.
struct timespec clockNow(clockid_t clock) {
    struct timespec ts {};
    sys().clockGettime(clock, &ts);
    return ts;
}

}  // namespace

std::time_t now() { return clockNow(CLOCK_REALTIME).tv_sec; }

int hundredths() { return int(clockNow(CLOCK_REALTIME).tv_nsec / 10000000); }

std::string formatLocalTime(std::time_t t, const char* format) {
    struct tm tm {};
    ::localtime_r(&t, &tm);
    std::string buf(256, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
        if (n > 0 || format[0] == '\0') {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
    return {};
}

long long monotonicMs() {
    const struct timespec ts = clockNow(CLOCK_MONOTONIC);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(unsigned ms) {
    struct timespec ts {
        time_t(ms / 1000), long(ms % 1000) * 1000000L
    };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace tolvan::os
