#pragma once
// What the history window draws from the stays of a range: how many
// sessions were there at each moment, friends and enemies apart, and how
// long each user was connected.
#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace vardolin::history {

// From atMs on (to the next step) this many friends and enemies were there.
struct TimelineStep {
    std::int64_t atMs = 0;
    int friends = 0;
    int enemies = 0;
};

// The steps over [sinceMs, untilMs): the first at sinceMs, one at every
// change after it (a stay ending as another begins is no change).
std::vector<TimelineStep> ConcurrentSteps(const std::vector<SessionSpan>& spans, std::int64_t sinceMs,
                                          std::int64_t untilMs);

// The steps as at most `buckets` equal slices of [sinceMs, untilMs), each
// with the most friends and the most enemies there at any moment of it (a
// week of a million events makes more steps than a chart has pixels; a
// peak must not vanish between two of them).
std::vector<TimelineStep> PeaksBySlice(const std::vector<TimelineStep>& steps, std::int64_t sinceMs,
                                       std::int64_t untilMs, int buckets);

struct UserTime {
    std::string user;
    std::int64_t seconds = 0;
};

// Each server user's connected time within the range (overlapping stays
// counted once each: two sessions of a user an hour long make two hours),
// longest first, at most limit users. TCP/IP rows have no user and are left
// out.
std::vector<UserTime> TimeByUser(const std::vector<SessionSpan>& spans, std::int64_t sinceMs, std::int64_t untilMs,
                                 std::size_t limit = 20);

// A label of the timeline's time axis: where it stands and what it says.
struct TimeLabel {
    std::int64_t atMs = 0;
    std::string text;
};

// The time axis's labels over [sinceMs, untilMs], at most maxLabels: over
// more than two days one at every local midnight or every few days
// ("12-27", with the year over most of a year), over less at local clock
// times a fixed step of minutes or hours apart ("06:00", with the date over
// more than a day). The step is the same between every two labels, so the
// labels never skip a day they should show.
std::vector<TimeLabel> TimeAxisLabels(std::int64_t sinceMs, std::int64_t untilMs, int maxLabels);

}  // namespace vardolin::history
