/*
 * Collects statx facts for many entries in one call and formats times as ISO text. entryFacts
 * sizes the result up front, splits the requests into contiguous shares and lets each worker fill
 * its own slots, so order is kept and the slots need no lock. A request that fails leaves its slot
 * at the defaults, with ok false. Requests of one directory are best placed next to each other,
 * since only an unbroken run shares an opened directory.
 */
#include "os/entry_facts.h"
#include "os/worker_pool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "os/layer.h"
#include "os/memory.h"
#include "os/paths.h"

namespace tolvan::os {

namespace {

TimeNs timeOf(const struct statx_timestamp& ts) { return {ts.tv_sec, ts.tv_nsec, true}; }

void fill(const struct statx& sx, EntryFacts& f) {
    f.ok = true;
    f.write = timeOf(sx.stx_mtime);
    f.access = timeOf(sx.stx_atime);
    // Without the mask bit the file system reported no birth time, and creation.known stays false.
    if (sx.stx_mask & STATX_BTIME) f.creation = timeOf(sx.stx_btime);
    f.uid = sx.stx_uid;
    f.gid = sx.stx_gid;
    f.mode = sx.stx_mode;
    f.ino = sx.stx_ino;
    f.dev = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    f.nlink = sx.stx_nlink;
    f.size = sx.stx_size;
    f.allocated = uint64_t(sx.stx_blocks) * 512;
}

constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;

// Requests [from, to): runs of one directory share one pinned descriptor.
void factsRange(const std::vector<FactsRequest>& rq, std::vector<EntryFacts>& out, size_t from, size_t to) {
    std::string name;
    struct statx sx;
    size_t i = from;
    while (i < to) {
        const FactsRequest& r = rq[i];
        if (r.ref.dir == kNoDir) {
            std::string host = toHostPath(r.path);
            if (!host.empty() && ::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, kMask, &sx) == 0)
                fill(sx, out[i]);
            ++i;
            continue;
        }
        DirFd d(r.ref.dir);
        for (; i < to && rq[i].ref.dir == r.ref.dir; ++i) {
            if (d.fd() < 0) continue;
            name.assign(rq[i].ref.name);
            if (::statx(d.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, kMask, &sx) == 0) fill(sx, out[i]);
        }
    }
}

}  // namespace

std::vector<EntryFacts> entryFacts(const std::vector<FactsRequest>& requests) {
    std::vector<EntryFacts> out(requests.size());
    size_t n = requests.size();
    size_t workers = std::clamp<size_t>(usableProcessors(), 1, 8);
    if (n < 4096) workers = 1;
    // Rounded up so that the shares cover everything: 10001 requests on 8 workers give chunks of
    // 1251, the last holding 1244.
    size_t chunk = (n + workers - 1) / std::max<size_t>(workers, 1);
    runShares(workers, [&](size_t w) {
        size_t from = std::min(n, w * chunk), to = std::min(n, from + chunk);
        if (from < to) factsRange(requests, out, from, to);
    });
    return out;
}

std::string isoLocalTime(const TimeNs& t) {
    // The offset is looked up once per quarter hour of times (offsets change
    // at such boundaries); the fields follow from the days since the epoch.
    thread_local int64_t cachedQuarter = INT64_MIN;
    thread_local long cachedOffset = 0;
    // Division truncates towards zero, so negative times are shifted to round down: second -1
    // gives (-1 - 899) / 900 = -1, not quarter 0. The day number below is floored the same way.
    int64_t quarter = t.sec >= 0 ? t.sec / 900 : (t.sec - 899) / 900;
    // No quarter can equal INT64_MIN, so the first call on each thread does the lookup.
    if (quarter != cachedQuarter) {
        std::time_t s = std::time_t(t.sec);
        struct tm tm {};
        ::localtime_r(&s, &tm);
        cachedOffset = tm.tm_gmtoff;
        cachedQuarter = quarter;
    }
    int64_t local = t.sec + cachedOffset;
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secs = local - days * 86400;
    // Civil date from days (Howard Hinnant's algorithm).
    int64_t z = days + 719468;
    // Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1
    // and year 369 + 1600 + 1 = 1970. The final 1 is added because years are counted from March
    // here, which puts January and February at the end of the year before.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = yoe + era * 400 + (m <= 2);
    long off = cachedOffset;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // Written by hand: this runs three times for every exported entry.
    char buf[48];
    char* p = buf;
    // Fills from the right to a fixed width with leading zeros, so 7 in two places becomes "07". A
    // value has to fit its width, as higher digits are lost.
    auto put = [&p](int64_t v, int width) {
        for (int k = width - 1; k >= 0; --k) {
            p[k] = char('0' + v % 10);
            v /= 10;
        }
        p += width;
    };
    if (y < 0 || y > 9999) {
        p += std::snprintf(buf, 12, "%lld", (long long)y);
    } else {
        put(y, 4);
    }
    *p++ = '-';
    put(m, 2);
    *p++ = '-';
    put(d, 2);
    *p++ = 'T';
    put(secs / 3600, 2);
    *p++ = ':';
    put(secs / 60 % 60, 2);
    *p++ = ':';
    put(secs % 60, 2);
    *p++ = '.';
    put(t.nsec, 9);
    *p++ = sign;
    put(off / 3600, 2);
    *p++ = ':';
    put(off / 60 % 60, 2);
    return std::string(buf, size_t(p - buf));
}

}  // namespace tolvan::os
