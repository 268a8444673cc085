/*
 * Checks how date-range items become "start:end" texts, and the day arithmetic used for relative
 * dates. The table cases run against a fixed run date, set before each case, because items such as
 * -7 or CURMONTH mean nothing without one. Bad items don't end the run: evalDateRange returns a
 * text starting with '$', offsetDate one starting with '#'. The later tests call the day functions
 * directly with explicit dates and need no fixture.
 */
#include "config/date_range.h"

#include <gtest/gtest.h>

#include "base/run_state.h"
#include "options/options.h"

namespace tolvan {
namespace {

struct RangeCase {
    const char* item;
    const char* daws;
    const char* expected;
};

class DateRangeTest : public ::testing::TestWithParam<RangeCase> {
  protected:
    // November 14, 2006 is a Tuesday and day 318 of the year. The week cases depend on that
    // weekday.
    void SetUp() override { setStartStamp("2006-11-14 10:20:30 Tue 2 318"); }
};

TEST_P(DateRangeTest, Evaluates) {
    const RangeCase& c = GetParam();
    // Set for every case, since the slot is shared state. The value moves the start of the week:
    // CURWEEK begins on Monday the 13th with "0" and on Sunday the 12th with "6".
    optSlot(Opt::Daws) = c.daws;
    EXPECT_EQ(evalDateRange(c.item), c.expected) << c.item;
}

// A lone -7 ends at the run date, and a lone +3 starts three days after it and stays open up to
// 9999-99-99. Whole months and years use 00 and 99 as bounds that enclose every real day.
// CUR12MONTH counts the current month, hence December 2005 to November 2006.
INSTANTIATE_TEST_SUITE_P(
    RunDate20061114, DateRangeTest,
    ::testing::Values(
        RangeCase{"2005", "0", "2005-00-00:2005-99-99"}, RangeCase{"2005-03", "0", "2005-03-00:2005-03-99"},
        RangeCase{"2006-11-14", "0", "2006-11-14:2006-11-14"}, RangeCase{"-7", "0", "2006-11-07:2006-11-14"},
        RangeCase{"+3", "0", "2006-11-17:9999-99-99"}, RangeCase{"-14:-7", "0", "2006-10-31:2006-11-07"},
        RangeCase{"CURWEEK", "0", "2006-11-13:2006-11-14"}, RangeCase{"cur2week", "0", "2006-11-06:2006-11-14"},
        RangeCase{"CURWEEK", "6", "2006-11-12:2006-11-14"}, RangeCase{"CURMONTH", "0", "2006-11-00:2006-11-99"},
        RangeCase{"CUR12MONTH", "0", "2005-12-00:2006-11-99"}, RangeCase{"$", "0", "2006-11-14:9999-99-99"},
        RangeCase{"2006-01-01:$", "0", "2006-01-01:9999-99-99"}, RangeCase{"all", "0", "ALL"},
        RangeCase{"today", "0", "2006-11-14:2006-11-14"}, RangeCase{"0", "0", "2006-11-14:2006-11-14"},
        RangeCase{"CURYEAR", "0", "2006-00-00:2006-99-99"}, RangeCase{"+20", "0", "2006-12-04:9999-99-99"},
        RangeCase{"2005:2006", "0", "$format.YYYY-MM-DD:YYYY-MM-DD.expected"},
        RangeCase{"2006-12-01:2006-01-01", "0", "$endDateIsLaterThanStartDate (2006-12-01:2006-01-01)"},
        RangeCase{"-1234", "0", "$limitTo3digits (-1234)"}, RangeCase{"-x", "0", "$digitsExpected (-x)"},
        RangeCase{"-:2006-01-01", "0", "$digitsExpected (-:2006-01-01)"},
        RangeCase{":2006-01-01", "0", "$dateFormatError (:2006-01-01)"},
        RangeCase{"2006-01-01:", "0", "$dateFormatError (2006-01-01:)"},
        RangeCase{"2006-01-01:2006-01-01x", "0", "$dateTooLong (2006-01-01:2006-01-01x)"},
        RangeCase{"2006-0a-01:2006-01-01", "0", "$nonNumericCharacterFound"},
        RangeCase{"2006-00-00:2006-99-99", "0", "2006-00-00:2006-99-99"}));

TEST(DayCounters, LeapYearsDifferAt2100) {
    // Going back from March 1st uses 28 days for February 2100, going
    // forward treats 2100 as a leap year.
    EXPECT_EQ(subtractDays(1, 1, 3, 2100), "2100-02-28");
    // The arguments are the number of days, then day, month and year.
    EXPECT_EQ(subtractDays(1, 1, 3, 2004), "2004-02-29");
    EXPECT_EQ(subtractDays(1, 1, 3, 2006), "2006-02-28");
    EXPECT_EQ(addDays(1, 28, 2, 2100), "2100-02-29");
    EXPECT_EQ(addDays(1, 28, 2, 2006), "2006-03-01");
    EXPECT_EQ(addDays(2, 31, 12, 2006), "2007-01-02");
    EXPECT_EQ(subtractDays(1, 1, 1, 2007), "2006-12-31");
}

TEST(OffsetDate, DigitRules) {
    EXPECT_EQ(offsetDate('-', "", 14, 11, 2006), "#digitsExpected");
    EXPECT_EQ(offsetDate('+', "1x", 14, 11, 2006), "#digitsExpected");
    EXPECT_EQ(offsetDate('+', "1000", 14, 11, 2006), "#limitTo3digits");
    // 999 is the largest offset accepted; 731 days lead to 2008-11-14 and the other 268 to
    // 2009-08-09.
    EXPECT_EQ(offsetDate('+', "999", 14, 11, 2006), "2009-08-09");
}

}  // namespace
}  // namespace tolvan
