/*
 * Turns a date expression into a fixed text of two dates joined by a colon, measured from the
 * run's own date. The evaluation rewrites one string in steps whose order matters: keywords first,
 * then current months or weeks, open ends and day offsets, then the run date for '.', and last the
 * widening of short forms and the checks. Errors travel as text instead of a range; the offset
 * routine marks its own with '#', which becomes '$' before it leaves the evaluation.
 */
#include "config/date_range.h"

#include <cstdio>

#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

// An empty text does not count as digits, which makes a sign without a number an error.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int monthLength(int month, int year, bool feb2100Leap) {
    static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap = year % 4 == 0 && (feb2100Leap || year != 2100);
        return leap ? 29 : 28;
    }
    // A month outside 1 to 12 gives 31 instead of an index outside the table.
    return (month >= 1 && month <= 12) ? kLen[month - 1] : 31;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    size_t p = 0;
    // The search goes on behind the inserted text, so a replacement is not replaced again. The
    // searched text must not be empty, or the loop would not end.
    while ((p = s.find(from, p)) != std::string::npos) {
        s.replace(p, from.size(), to);
        p += to.size();
    }
}

// The run date as day, month, year.
void runDate(int& d, int& m, int& y) {
    // Parts that the scan does not reach stay 0.
    d = m = y = 0;
    std::sscanf(run().dateText.c_str(), "%d-%d-%d", &y, &m, &d);
}

// "CUR<n><word>" with n from 1 to max (no number means 1); 0 otherwise.
int curNumber(std::string_view item, std::string_view word, int max) {
    // The length test comes first so that the subtraction below cannot wrap. "CUR3MONTH" leaves
    // "3" between the two words.
    if (item.size() < 3 + word.size() || !item.starts_with("CUR") || !item.ends_with(word)) return 0;
    std::string_view mid = item.substr(3, item.size() - 3 - word.size());
    if (mid.empty()) return 1;
    if (!allDigits(mid) || mid.size() > 2) return 0;
    int n = int(parseLeadingInt(mid));
    return (n >= 1 && n <= max) ? n : 0;
}

// Offset part: a date text, or an error beginning with '$' naming the item.
std::string offsetPart(std::string_view part, std::string_view item) {
    int d, m, y;
    runDate(d, m, y);
    std::string r = offsetDate(part[0], part.substr(1), d, m, y);
    // The leading '#' is exchanged for '$', the mark by which evalDateRange recognises the
    // failure.
    if (!r.empty() && r[0] == '#') return "$" + r.substr(1) + strf(" (%.*s)", int(item.size()), item.data());
    return r;
}

}  // namespace

std::string subtractDays(int count, int day, int month, int year) {
    // Goes back day by day, from a first of the month to the last day of the month before: 2 days
    // from 2024-03-01 pass 02-29 and end at 2024-02-28.
    for (int i = 0; i < count; ++i) {
        if (day > 1) {
            --day;
        } else {
            if (--month < 1) {
                month = 12;
                --year;
            }
            day = monthLength(month, year, false);
        }
    }
    return strf("%04d-%02d-%02d", year, month, day);
}

std::string addDays(int count, int day, int month, int year) {
    // The month length is renewed just when the month changes. One day after 2023-12-31 makes day
    // 32, which becomes 2024-01-01.
    int len = monthLength(month, year, true);
    for (int i = 0; i < count; ++i) {
        if (++day > len) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
            len = monthLength(month, year, true);
        }
    }
    return strf("%04d-%02d-%02d", year, month, day);
}

std::string offsetDate(char sign, std::string_view digits, int day, int month, int year) {
    if (!allDigits(digits)) return "#digitsExpected";
    // Three digits bound the day-by-day loops to 999 steps.
    if (digits.size() > 3) return "#limitTo3digits";
    int n = int(parseLeadingInt(digits));
    return sign == '-' ? subtractDays(n, day, month, year) : addDays(n, day, month, year);
}

std::string evalDateRange(std::string_view given) {
    if (given.size() > 21) return strf("$dateTooLong (%.*s)", int(given.size()), given.data());
    std::string item = toUpper(given);
    if (item == "ALL") return "ALL";
    // '.' stands for the run date until it is filled in near the end.
    replaceAll(item, "TODAY", ".");
    if (item == "0") item = ".";
    // Done before the short forms are widened, so that "CURYEAR-01" can become a whole month.
    replaceAll(item, "CURYEAR", strf("%4d", run().currentYear));

    int d, m, y;
    runDate(d, m, y);
    if (int n = curNumber(item, "MONTH", 12)) {
        // The current month is the last of the n: CUR3MONTH in February 2024 gives 2 - 2 = 0,
        // which wraps to December 2023. Days 00 and 99 enclose the month in a text comparison
        // without knowing its length.
        int sm = m - (n - 1), sy = y;
        while (sm < 1) {
            sm += 12;
            --sy;
        }
        item = strf("%04d-%02d-00:%04d-%02d-99", sy, sm, y, m);
    } else if (int w = curNumber(item, "WEEK", 13)) {
        int daws = int(parseLeadingInt(ov(Opt::Daws)));
        // Days back to the start of the week, plus 7 for each further week. With weekday 3, /Daws:
        // 1 and CUR2WEEK this is 2 + 7 = 9; the added 7 keeps the remainder from going negative
        // when the weekday is the smaller.
        int back = (run().weekdayIndex - daws + 7) % 7 + 7 * (w - 1);
        item = subtractDays(back, d, m, y) + ":.";
    }

    if (item == "$") {
        item = ".:9999-99-99";
    } else if (size_t p = item.find('$'); p != std::string::npos) {
        item.replace(p, 1, "9999-99-99");
    }

    if (item.size() > 1) {
        // Rejecting a colon at either end leaves both parts non-empty, which the tests of their
        // first characters rely on.
        size_t colon = item.find(':');
        if (colon == 0 || (colon != std::string::npos && colon == item.size() - 1))
            return strf("$dateFormatError (%.*s)", int(given.size()), given.data());
        std::string first = item.substr(0, colon);
        bool hasSecond = colon != std::string::npos;
        std::string second = hasSecond ? item.substr(colon + 1) : std::string();
        if (first[0] == '-' || first[0] == '+') {
            std::string r = offsetPart(first, given);
            if (r[0] == '$') return r;
            // A lone "-7" runs from seven days ago to today, a lone "+7" from seven days ahead
            // without an end.
            if (!hasSecond) {
                second = first[0] == '-' ? "." : "9999-99-99";
                hasSecond = true;
            }
            first = r;
        }
        // The second offset also counts from the run date, not from the first date.
        if (hasSecond && (second[0] == '-' || second[0] == '+')) {
            std::string r = offsetPart(second, given);
            if (r[0] == '$') return r;
            second = r;
        }
        item = hasSecond ? first + ":" + second : first;
    }

    replaceAll(item, ".", run().dateText);

    auto isYm = [](const std::string& s) {
        return s.size() == 7 && allDigits(s.substr(0, 4)) && s[4] == '-' && allDigits(s.substr(5, 2));
    };
    auto isYmd = [](const std::string& s) {
        return s.size() == 10 && allDigits(s.substr(0, 4)) && s[4] == '-' && allDigits(s.substr(5, 2)) && s[7] == '-' &&
               allDigits(s.substr(8, 2));
    };
    // A single year, month or day is widened to a range: "2024" gives "2024-00-00:2024-99-99".
    // Ranges of short forms such as "2024-01:2024-03" are not widened and fail the shape test
    // below.
    if (item.size() == 4 && allDigits(item))
        item = strf("%s-00-00:%s-99-99", item.c_str(), item.c_str());
    else if (isYm(item))
        item = strf("%s-00:%s-99", item.c_str(), item.c_str());
    else if (isYmd(item))
        item = strf("%s:%s", item.c_str(), item.c_str());

    if (item.size() >= 22) return "$dateExpandsTooLong";
    if (item.size() != 21 || item[4] != '-' || item[7] != '-' || item[15] != '-' || item[18] != '-' || item[10] != ':')
        return "$format.YYYY-MM-DD:YYYY-MM-DD.expected";
    static const size_t kFields[][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 4}, {16, 2}, {19, 2}};
    for (const auto& f : kFields)
        if (!allDigits(std::string_view(item).substr(f[0], f[1]))) return "$nonNumericCharacterFound";
    // With both dates in zero-padded digits of equal width, text order is date order.
    if (item.compare(0, 10, item, 11, 10) > 0) return strf("$endDateIsLaterThanStartDate (%s)", item.c_str());
    return item;
}

}  // namespace tolvan
