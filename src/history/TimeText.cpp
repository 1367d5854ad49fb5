/*
 * Converts between ISO 8601 texts and milliseconds since 1970 UTC. Parsing moves one position
 * through the text with small readers that advance only on success, checks ranges as it goes, and
 * accepts the text only if nothing is left over. The fields then become seconds either as UTC with
 * an offset or as the machine's local time. Formatting goes the other way and writes local time
 * with its offset.
 */
#include "history/TimeText.h"

#include <time.h>

#include <cstdio>

namespace vardolin::history {

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, std::size_t& pos, int n, int& out)
{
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

// Needs a month from 1 to 12, which the caller checks first. 2000 is a leap year, 1900 is not.
int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    // A failed Take leaves pos alone, so the second separator can be tried at the same place and a
    // date alone goes on to the zone.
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
                // The scale runs 100, 10, 1, then 0: "25" gives 200 + 50 = 250 ms, and digits
                // after the third add nothing. A tenth digit stays unread and fails the end check.
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 9) {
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
    // Left empty when the text names no zone, which is not the same as offset 0: that one means
    // UTC.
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
        // The offset is local minus UTC, so it is taken off: 22:30+01:00 is 21:30 UTC.
        secs = std::int64_t(timegm(&t)) - std::int64_t(*offsetMinutes) * 60;
    } else {
        // -1 lets the C library decide whether daylight saving applies on that date.
        t.tm_isdst = -1;
        const time_t local = mktime(&t);
        if (local == time_t(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31))
            return std::nullopt;
        secs = std::int64_t(local);
    }
    return secs * 1000 + ms;
}

std::string FormatIsoLocal(std::int64_t utcMs)
{
    // Rounds down before 1970 too, so ms stays within 0 to 999: -1 gives second -1 and 999 ms,
    // where plain division would give -1 ms.
    const std::int64_t secs = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const int ms = int(utcMs - secs * 1000);
    const time_t tt = time_t(secs);
    tm t{};
    localtime_r(&tt, &t);
    const long off = t.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms, off < 0 ? '-' : '+', (off < 0 ? -off : off) / 60,
                  (off < 0 ? -off : off) % 60);
    return buf;
}

}  // namespace vardolin::history
