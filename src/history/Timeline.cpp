/*
 * Reduces session spans to what the charts show: levels over time, peaks per slice, and connected
 * time per user. ConcurrentSteps produces the ordered steps that PeaksBySlice then thins out;
 * TimeByUser works from the spans directly. Ranges are half-open, and spans are cut to them before
 * they count.
 */
#include "history/Timeline.h"

#include <algorithm>
#include <map>

namespace vardolin::history {

std::vector<TimelineStep> ConcurrentSteps(const std::vector<SessionSpan>& spans, std::int64_t sinceMs,
                                          std::int64_t untilMs)
{
    // +1 at each start, -1 at each end, per side; everything that began
    // before the range counts from its first moment.
    std::map<std::int64_t, std::pair<int, int>> changes;
    // A friend from 10 to 50 and an enemy from 50 to 80 give steps at 10 (1, 0), 50 (0, 1) and 80
    // (0, 0), after the opening step at sinceMs.
    for (const SessionSpan& s : spans) {
        const std::int64_t from = std::max(s.startMs, sinceMs), to = std::min(s.endMs, untilMs);
        if (from >= to)
            continue;
        auto& at = changes[from];
        auto& end = changes[to];
        (s.isFriend ? at.first : at.second) += 1;
        (s.isFriend ? end.first : end.second) -= 1;
    }
    std::vector<TimelineStep> steps{{sinceMs, 0, 0}};
    int friends = 0, enemies = 0;
    for (const auto& [at, d] : changes) {
        // Spans cut at untilMs put their -1 there, outside the range.
        if (at >= untilMs)
            break;
        friends += d.first;
        enemies += d.second;
        // A change right at sinceMs overwrites the opening step, so no two steps share a moment.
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
    // Rounded up so that the slices never exceed buckets: a range of 10 in 3 slices gets width 4,
    // and the last slice covers only 2.
    const std::int64_t width = std::max<std::int64_t>(1, (untilMs - sinceMs + buckets - 1) / buckets);
    // The index only moves forward, so one pass serves all slices; the steps must be in time
    // order.
    std::size_t i = 0;
    TimelineStep current = steps.front();
    for (std::int64_t at = sinceMs; at < untilMs; at += width) {
        const std::int64_t end = std::min(untilMs, at + width);
        // The level in force when the slice begins (a step right at its
        // start included), then every level within it.
        while (i < steps.size() && steps[i].atMs <= at)
            current = steps[i++];
        // Friends and enemies peak separately, perhaps at different moments. current keeps the
        // latest level, not the peak, for the next slice to begin with.
        TimelineStep peak{at, current.friends, current.enemies};
        while (i < steps.size() && steps[i].atMs < end) {
            current = steps[i++];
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
    // Milliseconds are summed before the division, so two stays of 600 ms make 1 second, not 0.
    std::vector<UserTime> users;
    for (const auto& [user, total] : ms)
        users.push_back({user, total / 1000});
    // The map yields names in order and the sort is stable, so users with equal seconds stay
    // ordered by name.
    std::stable_sort(users.begin(), users.end(), [](const UserTime& a, const UserTime& b) { return a.seconds > b.seconds; });
    if (users.size() > limit)
        users.resize(limit);
    return users;
}

}  // namespace vardolin::history
