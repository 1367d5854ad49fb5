/*
 * Converts between milliseconds since 1970 UTC and ISO 8601 text, and prints durations. Parsing
 * moves one position through the text with two small readers, checks the ranges, then lets the C
 * library turn the calendar fields into seconds. Formatting uses the local clock, with calendar
 * arithmetic of its own in UTC where the C library gives no answer.
 */
#include "history/TimeText.h"

#include <time.h>

#include <cstdio>

namespace vardolin::history {

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, std::size_t& pos, int n, int& out)
{
    // On failure pos stays where it was, but out may already hold part of a number.
    if (pos + std::size_t(n) > s.size())
        return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[pos + std::size_t(i)];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    pos += std::size_t(n);
    return true;
}

bool Take(std::string_view s, std::size_t& pos, char c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The month must be 1 to 12, as
    // it indexes the table.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<std::int64_t> ParseIsoTime(std::string_view s)
{
    std::size_t pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
    if (!Digits(s, pos, 4, year) || !Take(s, pos, '-') || !Digits(s, pos, 2, month) || !Take(s, pos, '-') ||
        !Digits(s, pos, 2, day))
        return std::nullopt;
    // The month is tested first, since DaysInMonth indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    if (Take(s, pos, 'T') || Take(s, pos, ' ')) {
        if (!Digits(s, pos, 2, hour) || !Take(s, pos, ':') || !Digits(s, pos, 2, minute))
            return std::nullopt;
        if (Take(s, pos, ':')) {
            if (!Digits(s, pos, 2, second))
                return std::nullopt;
            if (Take(s, pos, '.') || Take(s, pos, ',')) {
                // One to nine fraction digits; milliseconds are kept.
                int n = 0, scale = 100;
                ms = 0;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 9) {
                    // ".25" adds 2 * 100 and 5 * 10, so 250; from the fourth digit on scale is 0
                    // and nothing is added. A tenth digit stays unread and fails the end check
                    // below.
                    ms += (s[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                    ++n;
                }
                if (n == 0)
                    return std::nullopt;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    // Empty is not the same as 0 here: empty means local time, 0 means UTC.
    std::optional<int> offsetMinutes;
    if (Take(s, pos, 'Z') || Take(s, pos, 'z')) {
        offsetMinutes = 0;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!Digits(s, pos, 2, oh))
            return std::nullopt;
        if (Take(s, pos, ':')) {
            if (!Digits(s, pos, 2, om))
                return std::nullopt;
        } else if (pos < s.size()) {
            if (!Digits(s, pos, 2, om))
                return std::nullopt;
        }
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (pos != s.size())
        return std::nullopt;

    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    std::int64_t secs;
    if (offsetMinutes) {
        // The fields are local to the offset, so it is taken off: 22:30 at +01:00 is 21:30 UTC.
        secs = std::int64_t(timegm(&t)) - std::int64_t(*offsetMinutes) * 60;
    } else {
        // -1 lets mktime find out whether summer time applied at that moment.
        t.tm_isdst = -1;
        const time_t local = mktime(&t);
        if (local == time_t(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31))
            return std::nullopt;
        secs = std::int64_t(local);
    }
    return secs * 1000 + ms;
}

void SplitMs(std::int64_t utcMs, std::int64_t& seconds, int& ms)
{
    seconds = utcMs / 1000;
    ms = int(utcMs % 1000);
    // Division rounds toward zero, so -1 gives second 0 and -1 ms; the correction makes that
    // second -1 and 999 ms.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
}

namespace {

// The civil date of a day count from 1970-01-01 (proleptic Gregorian),
// for the instants the C library's clock cannot show.
void CivilOfDays(std::int64_t days, std::int64_t& year, int& month, int& day)
{
    // Counts from 1 March of year 0, so that a leap day ends its year, in eras of 400 years
    // (146097 days). Day 0 becomes 719468: era 4, day 135080 of it, year 369, day 306 of that
    // year, mp 10, which gives 1 January 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string FormatIsoLocal(std::int64_t utcMs)
{
    std::int64_t secs = 0;
    int ms = 0;
    SplitMs(utcMs, secs, ms);
    char buf[80];
    const time_t tt = time_t(secs);
    tm t{};
    if (std::int64_t(tt) == secs && localtime_r(&tt, &t) != nullptr) {
        // The offset in minutes. Its sign is printed apart from the digits: -30 minutes has 0
        // hours, which would lose it.
        const long off = t.tm_gmtoff / 60;
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", (long long)t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms, off < 0 ? '-' : '+',
                      (off < 0 ? -off : off) / 60, (off < 0 ? -off : off) % 60);
        return buf;
    }
    std::int64_t days = secs / 86400, inDay = secs % 86400;
    // Rounds down to the day: second -1 is day -1 at 23:59:59.
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    int month = 0, day = 0;
    CivilOfDays(days, year, month, day);
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d+00:00", (long long)year, month, day,
                  int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60), ms);
    return buf;
}

std::string DurationText(std::int64_t seconds)
{
    // The magnitude unsigned: the most negative value has no positive one.
    const bool negative = seconds < 0;
    const std::uint64_t s = negative ? std::uint64_t(0) - std::uint64_t(seconds) : std::uint64_t(seconds);
    char buf[48];
    // Hours are not carried into days: 90000 seconds print as "25:00:00".
    std::snprintf(buf, sizeof buf, "%s%llu:%02llu:%02llu", negative ? "-" : "", (unsigned long long)(s / 3600),
                  (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60));
    return buf;
}

}  // namespace vardolin::history
