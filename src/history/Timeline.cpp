/*
 * Works out what the charts show from a list of stays: the number present over time, the connected
 * time per user, and the labels of a time axis. ConcurrentSteps turns stays into level changes and
 * PeaksBySlice reduces those to a bounded number of points; both should get the same range. Stays
 * are clipped to the range before they count. Nothing is kept between calls, and the local zone
 * matters for the labels alone.
 */
#include "history/Timeline.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace vardolin::history {

std::vector<TimelineStep> ConcurrentSteps(const std::vector<SessionSpan>& spans, std::int64_t sinceMs,
                                          std::int64_t untilMs)
{
    // +1 at each start, -1 at each end, per side; everything that began
    // before the range counts from its first moment.
    std::map<std::int64_t, std::pair<int, int>> changes;
    for (const SessionSpan& s : spans) {
        const std::int64_t from = std::max(s.startMs, sinceMs), to = std::min(s.endMs, untilMs);
        // Drops stays outside the range and those without length, so from and to are two different
        // keys below.
        if (from >= to)
            continue;
        // A map keeps this reference valid while the next key is inserted, and gives the changes
        // in time order. One friend from 10 to 30 and another from 30 to 50 add up to 0 at 30, so
        // over a range from 0 the steps are 0 friends at 0, 1 at 10 and 0 at 50.
        auto& at = changes[from];
        auto& end = changes[to];
        (s.isFriend ? at.first : at.second) += 1;
        (s.isFriend ? end.first : end.second) -= 1;
    }
    std::vector<TimelineStep> steps{{sinceMs, 0, 0}};
    int friends = 0, enemies = 0;
    for (const auto& [at, d] : changes) {
        // Ends were clipped to untilMs, so what remains here are departures at the range's end,
        // which is outside it.
        if (at >= untilMs)
            break;
        friends += d.first;
        enemies += d.second;
        if (steps.back().atMs == at) {
            steps.back().friends = friends;
            steps.back().enemies = enemies;
        } else if (steps.back().friends != friends || steps.back().enemies != enemies) {
            steps.push_back({at, friends, enemies});
        }
    }
    return steps;
}

std::vector<TimelineStep> PeaksBySlice(const std::vector<TimelineStep>& steps, std::int64_t sinceMs,
                                       std::int64_t untilMs, int buckets)
{
    std::vector<TimelineStep> out;
    if (buckets <= 0 || untilMs <= sinceMs || steps.empty())
        return out;
    // Rounded up so that there are never more slices than buckets: a range of 10 in 4 gives width
    // 3, with slices at 0, 3, 6 and a shorter one at 9.
    const std::int64_t width = std::max<std::int64_t>(1, (untilMs - sinceMs + buckets - 1) / buckets);
    // This index and the current level carry over from slice to slice, so each step is read once.
    // The steps must be in ascending order.
    std::size_t i = 0;
    TimelineStep current = steps.front();
    for (std::int64_t at = sinceMs; at < untilMs; at += width) {
        const std::int64_t end = std::min(untilMs, at + width);
        // The level in force when the slice begins (a step right at its
        // start included), then every level within it.
        while (i < steps.size() && steps[i].atMs <= at)
            current = steps[i++];
        TimelineStep peak{at, current.friends, current.enemies};
        while (i < steps.size() && steps[i].atMs < end) {
            current = steps[i++];
            // The two peaks are taken apart and may come from different moments of the slice.
            peak.friends = std::max(peak.friends, current.friends);
            peak.enemies = std::max(peak.enemies, current.enemies);
        }
        out.push_back(peak);
    }
    return out;
}

std::vector<UserTime> TimeByUser(const std::vector<SessionSpan>& spans, std::int64_t sinceMs, std::int64_t untilMs,
                                 std::size_t limit)
{
    std::map<std::string, std::int64_t> ms;
    for (const SessionSpan& s : spans) {
        if (s.tcp)
            continue;
        const std::int64_t from = std::max(s.startMs, sinceMs), to = std::min(s.endMs, untilMs);
        if (from < to)
            ms[s.user] += to - from;
    }
    std::vector<UserTime> users;
    // Cut to seconds after adding up: two stays of 600 ms make 1 second, not 0.
    for (const auto& [user, total] : ms)
        users.push_back({user, total / 1000});
    // The map gave the users by name, and the stable sort keeps that order among equal times.
    std::stable_sort(users.begin(), users.end(),
                     [](const UserTime& a, const UserTime& b) { return a.seconds > b.seconds; });
    if (users.size() > limit)
        users.resize(limit);
    return users;
}

namespace {

bool LocalOf(std::int64_t utcMs, tm& t)
{
    // Rounds down before 1970 as well: -1 ms is second -1, not 0.
    const time_t secs = time_t(utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000));
    return localtime_r(&secs, &t) != nullptr;
}

// The year form wins over the other two flags and shows no clock time.
std::string LabelText(const tm& t, bool year, bool date, bool clock)
{
    char buf[40];
    if (year)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    else if (date && clock)
        std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    else if (date)
        std::snprintf(buf, sizeof buf, "%02d-%02d", t.tm_mon + 1, t.tm_mday);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
    return buf;
}

}  // namespace

std::vector<TimeLabel> TimeAxisLabels(std::int64_t sinceMs, std::int64_t untilMs, int maxLabels)
{
    std::vector<TimeLabel> labels;
    if (untilMs <= sinceMs || maxLabels < 2)
        return labels;
    constexpr std::int64_t kMinuteMs = 60'000, kDayMs = 24 * 60 * kMinuteMs;
    const std::int64_t span = untilMs - sinceMs;
    tm first{};
    if (!LocalOf(sinceMs, first))
        return labels;
    if (span > 2 * kDayMs) {
        // Whole local days: each label a local midnight, a fixed number of
        // calendar days after the one before (a summer-time day is 23 or 25
        // hours long and still one day).
        // The days the range covers (a summer-time day counted whole).
        const std::int64_t days = (span + kDayMs - 1) / kDayMs;
        std::int64_t step = 1;
        // The test itself assigns step: 10 days with 6 labels have 5 gaps, 1 * 5 is too short and
        // 2 * 5 is enough. If even 728 falls short, the loop below doubles it.
        for (std::int64_t s : {1, 2, 7, 14, 28, 56, 91, 182, 364, 728})
            if ((step = s) * (maxLabels - 1) >= days)
                break;
        while (step * (maxLabels - 1) < days)
            step *= 2;
        const bool year = span > 300 * kDayMs;
        // The first local midnight at or after the range's start.
        tm day = first;
        if (first.tm_hour != 0 || first.tm_min != 0 || first.tm_sec != 0 || sinceMs % 1000 != 0)
            day.tm_mday += 1;
        day.tm_hour = day.tm_min = day.tm_sec = 0;
        day.tm_isdst = -1;
        for (int guard = 0; guard < 2 * maxLabels + 2; ++guard) {
            // mktime normalises its argument, so it gets a copy and day keeps its plain count; a
            // tm_mday of 32 becomes a date in the next month.
            tm probe = day;
            const time_t at = mktime(&probe);
            if (at == time_t(-1))
                break;
            const std::int64_t atMs = std::int64_t(at) * 1000;
            if (atMs > untilMs)
                break;
            if (atMs >= sinceMs) {
                if (int(labels.size()) == maxLabels)
                    break;
                labels.push_back({atMs, LabelText(probe, year, true, false)});
            }
            day.tm_mday += int(step);
            day.tm_hour = 0;
            day.tm_isdst = -1;
        }
        return labels;
    }
    // Clock times: a step of minutes that divides the day, the first label
    // at the first local time on the step's grid.
    std::int64_t step = 720;
    // 24 hours with 8 labels have 7 gaps: 180 * 7 is 1260 minutes, less than 1440, so the step
    // becomes 360.
    for (std::int64_t s : {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720})
        if ((step = s) * kMinuteMs * (maxLabels - 1) >= span)
            break;
    const bool date = span > kDayMs;
    const std::int64_t minuteOfDay = first.tm_hour * 60 + first.tm_min;
    // From 10:17:30 with a step of 15, minute 617 is 2 past the grid, so 13 are added to 10:17 and
    // the first label stands at 10:30. At 10:30:20 the seconds put the start off the grid and a
    // whole step is added, giving 10:45.
    const bool onGrid = first.tm_sec == 0 && sinceMs % kMinuteMs == 0 && minuteOfDay % step == 0;
    const std::int64_t toNext = onGrid ? 0 : step - minuteOfDay % step;
    // From the minute the range starts in (its seconds dropped).
    std::int64_t atMs = sinceMs - (sinceMs % kMinuteMs + kMinuteMs) % kMinuteMs + toNext * kMinuteMs;
    for (; atMs <= untilMs && int(labels.size()) < maxLabels; atMs += step * kMinuteMs) {
        tm t{};
        if (!LocalOf(atMs, t))
            break;
        labels.push_back({atMs, LabelText(t, false, date, true)});
    }
    return labels;
}

}  // namespace vardolin::history
