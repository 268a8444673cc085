// Times: packed dates and times in local time, the clock, sleeps.
#include "os/times.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "os/layer.h"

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

// The local offset of the last hour converted, so that the entries of a
// tree (three stamps each, mostly close together) do not each cost a time
// zone conversion. The hour is used only when its first and last second
// have the same offset and the plain arithmetic agrees with the C library;
// a changed time zone (tzset) is seen through its names and offset.
struct HourOffset {
    int64_t hour = INT64_MIN;
    long offset = 0;
    const char* names[2] = {nullptr, nullptr};
    long zone = 0;
};
HourOffset& lastHour() {
    thread_local HourOffset h;
    return h;
}

bool localFields(std::time_t t, CivilTime& out) {
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return false;
    out = civilOf(tm);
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
    int64_t hour = int64_t(t) / 3600 - (int64_t(t) % 3600 < 0 ? 1 : 0);
    HourOffset& h = lastHour();
    if (h.hour != hour || h.names[0] != ::tzname[0] || h.names[1] != ::tzname[1] || h.zone != ::timezone) {
        h.hour = INT64_MIN;
        std::time_t first = std::time_t(hour * 3600), last = first + 3599;
        struct tm a {
        }, b{};
        if (::localtime_r(&first, &a) && ::localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff &&
            civilOf(int64_t(first) + a.tm_gmtoff) == civilOf(a) && civilOf(int64_t(last) + b.tm_gmtoff) == civilOf(b)) {
            h.hour = hour;
            h.offset = a.tm_gmtoff;
            h.names[0] = ::tzname[0];
            h.names[1] = ::tzname[1];
            h.zone = ::timezone;
        }
    }
    if (h.hour == hour) {
        c = civilOf(int64_t(t) + h.offset);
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

std::time_t now() { return ::time(nullptr); }

int hundredths() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int(ts.tv_nsec / 10000000);
}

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
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(unsigned ms) {
    struct timespec ts {
        time_t(ms / 1000), long(ms % 1000) * 1000000L
    };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace tolvan::os
