/*
 * Turns the start time into the date, time and weekday texts that the run state keeps, and guards
 * scopes with the process-wide mutex. A time is first formatted as a stamp and then parsed back,
 * so a fixed stamp and a real clock take the same path.
 */
#include "base/run_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "base/run.h"
#include "base/text.h"

#ifndef TOLVAN_BUILD_STAMP
#define TOLVAN_BUILD_STAMP "Jan 01 2026 00:00:00"
#endif

namespace tolvan {

namespace {
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

const char* buildStamp() { return TOLVAN_BUILD_STAMP; }

void setStartStamp(const std::string& stamp) {
    run().startStamp = stamp;
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0, wd = 0, yd = 0;
    char wname[8] = {0};
    std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d %7s %d %d", &y, &m, &d, &hh, &mm, &ss, wname, &wd, &yd);
    run().currentYear = y;
    run().runDateText = strf("%4d-%s-%02d", y, (m >= 1 && m <= 12) ? kMonths[m - 1] : "xxx", d);
    // The time occupies positions 11 to 18, hence the minimum length of 19; a shorter stamp leaves
    // the text empty.
    run().runTimeText = stamp.size() >= 19 ? stamp.substr(11, 8) : std::string();
    run().weekdayText = toUpper(wname);
    // The stamp counts from Sunday 0, the index from Monday 0: Tuesday 2 becomes 1, Sunday 0
    // becomes 6.
    run().weekdayIndex = wd - 1 < 0 ? 6 : wd - 1;
    run().dayOfYear = yd;
    run().dateText = stamp.substr(0, 10);
    run().buildStamp = buildStamp();
}

void setStartTime(std::time_t t) {
    run().startTime = t;
    setStartStamp(os::formatLocalTime(t, "%Y-%m-%d %X %a %w %j"));
}

MutexHold::MutexHold() {
    int rc = processRecord().runMutex.request();
    if (rc != 0) fatalMsg(100, "please report fatal err reqMutSem rc=%d\n", rc);
}

MutexHold::~MutexHold() noexcept(false) {
    int rc = processRecord().runMutex.release();
    if (rc != 0) fatalMsg(100, "please report fatal err relMutSem rc=%d\n", rc);
}

}  // namespace tolvan
