// The timeline's levels and the time by user, from stays made by hand and
// from the stays the store finds among its rows.
#include <time.h>

#include <set>

#include "HistoryFixture.h"
#include "history/HistoryWriter.h"
#include "history/TimeText.h"
#include "history/Timeline.h"

namespace vardolin::historytest {
namespace {

using history::ConcurrentSteps;
using history::SessionSpan;
using history::TimeByUser;

SessionSpan Stay(std::string user, bool isFriend, std::int64_t from, std::int64_t to, bool tcp = false)
{
    return {std::move(user), "PC", tcp, isFriend, from, to};
}

TEST(Timeline, LevelsChangeAtEachStartAndEndWithinTheRange)
{
    const std::vector<SessionSpan> spans = {
        Stay("a", false, 0, 100),                              // begins before the range
        Stay("b", true, 20, 60),   Stay("c", false, 60, 300),  // begins as b ends: the enemy count rises, friends fall
        Stay("d", true, 500, 600),                             // after the range
        Stay("e", false, 30, 30),                              // no length
    };
    const auto steps = ConcurrentSteps(spans, 10, 200);
    const std::vector<std::tuple<std::int64_t, int, int>> want = {{10, 0, 1}, {20, 1, 1}, {60, 0, 2}, {100, 0, 1}};
    ASSERT_EQ(steps.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(steps[i].atMs, std::get<0>(want[i])) << i;
        EXPECT_EQ(steps[i].friends, std::get<1>(want[i])) << i;
        EXPECT_EQ(steps[i].enemies, std::get<2>(want[i])) << i;
    }
    // A stay ending as another of its side begins is no change.
    const auto seamless = ConcurrentSteps({Stay("x", true, 0, 50), Stay("y", true, 50, 80)}, 0, 100);
    ASSERT_EQ(seamless.size(), 2u);
    EXPECT_EQ(seamless[1].atMs, 80);
    EXPECT_EQ(seamless[1].friends, 0);
}

TEST(Timeline, SlicesKeepEachPeakAndTheLevelInForceAtTheirStart)
{
    // friends: 2 from 0, a peak of 5 for 1 ms at 33, 1 from 50; enemies: 3 from 70.
    const std::vector<history::TimelineStep> steps = {{0, 2, 0}, {33, 5, 0}, {34, 2, 0}, {50, 1, 0}, {70, 1, 3}};
    const auto slices = history::PeaksBySlice(steps, 0, 100, 4);
    ASSERT_EQ(slices.size(), 4u);
    const int friends[] = {2, 5, 1, 1}, enemies[] = {0, 0, 3, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(slices[std::size_t(i)].atMs, i * 25);
        EXPECT_EQ(slices[std::size_t(i)].friends, friends[i]) << i;
        EXPECT_EQ(slices[std::size_t(i)].enemies, enemies[i]) << i;
    }
    // A drop right at a slice's start replaces the level before it.
    const auto drop = history::PeaksBySlice({{0, 4, 0}, {50, 0, 0}}, 0, 100, 2);
    ASSERT_EQ(drop.size(), 2u);
    EXPECT_EQ(drop[1].friends, 0);
}

TEST(Timeline, TimeByUserClipsToTheRangeLongestFirstWithoutTcpRows)
{
    const std::vector<SessionSpan> spans = {Stay("anna", false, 0, 3'600'000), Stay("anna", true, 1'800'000, 4'500'000),
                                            Stay("bela", false, 0, 9'000'000),
                                            Stay("50123»445", false, 0, 9'000'000, true)};
    const auto users = TimeByUser(spans, 1'800'000, 7'200'000);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].user, "bela");
    EXPECT_EQ(users[0].seconds, 5400);
    EXPECT_EQ(users[1].user, "anna");
    EXPECT_EQ(users[1].seconds, 1800 + 2700);
    EXPECT_EQ(TimeByUser(spans, 0, 9'000'000, 1).size(), 1u);
}

TEST_F(HistoryTest, StaysAreDeparturesAndArrivalsWithoutOne)
{
    history::HistoryStore s;
    ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
    const std::int64_t h = 3'600'000;
    ASSERT_TRUE(s.Append({
        Ev(EventKind::Arrived, kT0, "PC1", "anna"),
        Left(kT0 + h, "PC1", "anna", 3600),                        // anna's arrival has its departure
        Ev(EventKind::Arrived, kT0 + 2 * h, "PC2", "bela", true),  // still there
        Left(kT0 + 10 * h, "PC3", "carl", 9 * 3600),               // began before the range, ends after it
        Left(kT0 - h, "PC4", "dora", 60),                          // over before the range
    }));
    history::HistoryFilter f;
    f.sinceMs = kT0 - h / 2;
    f.untilMs = kT0 + 4 * h;
    auto spans = s.Spans(f, kT0 + 3 * h);
    std::sort(spans.begin(), spans.end(), [](const SessionSpan& a, const SessionSpan& b) { return a.user < b.user; });
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].user, "anna");
    EXPECT_EQ(spans[0].startMs, kT0);
    EXPECT_EQ(spans[0].endMs, kT0 + h);
    EXPECT_EQ(spans[1].user, "bela");
    EXPECT_TRUE(spans[1].isFriend);
    EXPECT_EQ(spans[1].endMs, kT0 + 3 * h);  // open up to now
    EXPECT_EQ(spans[2].user, "carl");
    EXPECT_EQ(spans[2].startMs, kT0 + h);
    // Conditions other than the range hold for the stays too.
    f.user = "bela";
    EXPECT_EQ(s.Spans(f, kT0 + 3 * h).size(), 1u);
}

// A session that was already there when the first poll saw it: its
// departure's span starts at the server's connected time, before the
// arrival. The arrival is still ended by that departure: alice was there
// 271 s, not 271 s and again from her arrival up to now.
TEST_F(HistoryTest, ADepartureEndsTheArrivalOfASessionSeenAlreadyRunning)
{
    history::HistoryStore s;
    ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
    ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0, "PC1", "alice")}));  // the first poll
    ASSERT_TRUE(s.Append({Left(kT0 + 200'000, "PC1", "alice", 271)}));     // connected 71 s before it
    history::HistoryFilter f;
    f.sinceMs = kT0 - 3'600'000;
    f.untilMs = kT0 + 3'600'000;
    const std::int64_t now = kT0 + 479'000;
    const auto spans = s.Spans(f, now);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].startMs, kT0 - 71'000);
    EXPECT_EQ(spans[0].endMs, kT0 + 200'000);
    const auto users = TimeByUser(spans, *f.sinceMs, *f.untilMs);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].seconds, 271);
    EXPECT_EQ(ConcurrentSteps(spans, *f.sinceMs, *f.untilMs).back().enemies, 0);

    // She comes back: the new arrival is open again, to now.
    ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0 + 300'000, "PC1", "alice")}));
    const auto again = TimeByUser(s.Spans(f, now), *f.sinceMs, *f.untilMs);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].seconds, 271 + 179);
}

// A session that outlived a killed run: its stay up to that run's last
// poll is interrupted, and its departure, whose span begins at the
// server's connected time, counts only what comes after.
TEST_F(HistoryTest, ADepartureAfterAnInterruptionCountsOnlyWhatFollowsIt)
{
    history::HistoryStore s;
    ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
    ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0, "PC1", "alice")}));
    ASSERT_TRUE(s.NotePoll(kT0 + 60'000));
    ASSERT_EQ(s.CloseOpenStays(), 1);                                                // the restart
    ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0 + 120'000, "PC1", "alice")}));  // seen anew
    ASSERT_TRUE(s.Append({Left(kT0 + 300'000, "PC1", "alice", 400)}));               // connected 100 s before kT0
    history::HistoryFilter f;
    f.sinceMs = kT0 - 3'600'000;
    f.untilMs = kT0 + 3'600'000;
    const auto spans = s.Spans(f, kT0 + 900'000);
    ASSERT_EQ(spans.size(), 2u);
    const auto users = TimeByUser(spans, *f.sinceMs, *f.untilMs);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].seconds, 60 + 240);
    for (const auto& step : ConcurrentSteps(spans, *f.sinceMs, *f.untilMs))
        EXPECT_LE(step.enemies, 1) << step.atMs;
}

// The labels of the time axis stand a fixed step apart: every local
// midnight (or every few days) over days, a fixed clock step over hours,
// across a change to summer time too (Budapest, 2027-03-28).
TEST(Timeline, TimeAxisLabelsAreEvenlySpaced)
{
    const auto at = [](const char* text) { return *history::ParseIsoTime(text); };
    const struct {
        const char* name;
        const char* since;
        const char* until;
        int room;
        int stepDays;     // 0: a clock step
        int stepMinutes;  // a clock step
        const char* first;
        std::size_t count;
    } cases[] = {
        {"a week of days", "2026-12-27", "2027-01-02", 12, 1, 0, "12-27", 7},
        {"from noon", "2026-12-26T13:37", "2027-01-01T09:10", 12, 1, 0, "12-27", 6},
        {"into summer time", "2027-03-25", "2027-04-01", 12, 1, 0, "03-25", 8},
        {"a month in weeks", "2026-12-01", "2026-12-31", 6, 7, 0, "12-01", 5},
        {"a year", "2026-01-01", "2027-01-01", 8, 56, 0, "2026-01-01", 7},
        {"hours", "2026-12-21T09:10", "2026-12-21T15:10", 7, 0, 60, "10:00", 6},
        {"a day and a half", "2026-12-21T00:00", "2026-12-22T12:00", 8, 0, 360, "12-21 00:00", 7},
        {"minutes", "2026-12-21T09:07:30", "2026-12-21T09:31", 6, 0, 5, "09:10", 5},
        {"a week in two labels", "2026-12-27", "2027-01-03", 2, 7, 0, "12-27", 2},
    };
    for (const auto& c : cases) {
        const std::int64_t since = at(c.since), until = at(c.until);
        const auto labels = history::TimeAxisLabels(since, until, c.room);
        ASSERT_EQ(labels.size(), c.count) << c.name;
        EXPECT_EQ(labels.front().text, c.first) << c.name;
        std::set<std::string> texts;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].atMs, since) << c.name << " " << i;
            EXPECT_LE(labels[i].atMs, until) << c.name << " " << i;
            EXPECT_TRUE(texts.insert(labels[i].text).second) << c.name << ": " << labels[i].text << " twice";
            if (i == 0)
                continue;
            if (c.stepDays == 0) {
                EXPECT_EQ(labels[i].atMs - labels[i - 1].atMs, c.stepMinutes * 60'000LL) << c.name << " " << i;
                continue;
            }
            // A local midnight, the step's number of calendar days after the
            // one before.
            tm a{}, b{};
            const time_t ta = time_t(labels[i - 1].atMs / 1000), tb = time_t(labels[i].atMs / 1000);
            localtime_r(&ta, &a);
            localtime_r(&tb, &b);
            EXPECT_EQ(b.tm_hour * 60 + b.tm_min, 0) << c.name << " " << labels[i].text;
            a.tm_mday += c.stepDays;
            a.tm_isdst = -1;
            EXPECT_EQ(mktime(&a), tb) << c.name << ": " << labels[i - 1].text << " then " << labels[i].text;
        }
    }
    EXPECT_TRUE(history::TimeAxisLabels(10, 10, 5).empty());
}

}  // namespace
}  // namespace vardolin::historytest
