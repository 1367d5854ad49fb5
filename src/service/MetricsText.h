#pragma once
// The service's figures in the Prometheus text exposition format (0.0.4):
// what one poll left, rendered once per poll, so that a scrape only copies
// text. docs/metrics.md names every metric.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"

namespace vardolin::engine {
class SessionTable;
}

namespace vardolin::service {

// The poll durations' histogram: cumulative counts per upper bound.
class PollHistogram {
public:
    static const std::vector<double>& Bounds();
    PollHistogram();
    void Observe(double seconds);
    const std::vector<std::uint64_t>& Cumulative() const { return cumulative_; }
    double Sum() const { return sum_; }
    std::uint64_t Count() const { return count_; }

private:
    std::vector<std::uint64_t> cumulative_;
    double sum_ = 0;
    std::uint64_t count_ = 0;
};

struct UserFigures {
    std::string user;
    std::uint64_t sessions = 0;
    std::uint64_t openFiles = 0;
};

// The label everyone past the user limit is summed under.
inline constexpr std::string_view kOtherUsers = "(other)";

struct MetricsFigures {
    std::uint64_t sessions = 0;   // the caption's first number
    std::uint64_t openFiles = 0;  // the caption's second number
    std::uint64_t tcpConnections = 0;
    std::uint64_t friendsPresent = 0;
    std::uint64_t enemiesPresent = 0;
    // Server sessions by user, at most the limit of them plus "(other)";
    // shown only when perUser is set (the setting MetricsUserSeries): the
    // endpoint has no authentication, and who is connected with how many
    // open files is the service group's to know.
    std::vector<UserFigures> users;
    bool perUser = false;
    std::uint64_t arrivals = 0, departures = 0, kicks = 0;
    // Readings of the Samba server answered again since the start, its
    // state files showing no change.
    std::uint64_t readingsSkipped = 0;
    PollHistogram pollDuration;
    bool lastPollSuccess = false;
};

// The live table's rows as figures: TCP/IP rows counted apart, friends and
// enemies over every row, server sessions by user. The users with the most
// sessions (then open files, then name) keep labels of their own, up to
// userLimit; the rest are summed under "(other)".
void CountRows(const engine::SessionTable* live, int userLimit, MetricsFigures& into);

// The counters the events move: arrivals, departures, kicks that ended a
// session.
void CountEvents(const engine::Events& events, MetricsFigures& into);

// A label value as the exposition format writes it between quotes:
// backslash, quote and line feed escaped; bytes that are not UTF-8 become
// U+FFFD, since the format is UTF-8.
std::string LabelValue(std::string_view text);

// Every metric but the reading's age, with HELP and TYPE lines.
std::string ExpositionText(const MetricsFigures& figures);
// The reading's age: seconds since the last poll whose reading of the
// server worked (+Inf before any did).
std::string ReadingAgeText(double seconds);

}  // namespace vardolin::service
