#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Poller.h"
#include "support/PollerAccess.h"

using namespace vardolin::engine;

namespace {

struct RecordingTimer : TimerControl {
    bool enabled = true;
    std::int32_t interval = 2000;
    void SetEnabled(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    void SetIntervalMs(std::int32_t ms) override { interval = ms; }
};

struct Timer : ::testing::Test {
    RecordingTimer timer;
    Poller poller{PollerAccess::WithTimer(timer)};
    Poller& state = poller;
    PollTimer& poll = PollerAccess::Rule(poller);
    int ticks = 0;
    void Tick(const std::function<void()>& inside = {})
    {
        poll.Tick([&] {
            ++ticks;
            EXPECT_TRUE(state.Busy());
            EXPECT_FALSE(timer.enabled);
            if (inside)
                inside();
        });
    }
};

}  // namespace

TEST_F(Timer, TickTurnsTheTimerOffWhileItWorksAndOnAfter)
{
    Tick();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(state.Busy());
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Timer, TickWhilePausedDoesNothing)
{
    poll.Pause();
    Tick();
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(timer.enabled);
}

TEST_F(Timer, PausesDoNotNest)
{
    poller.PausePolling();
    poller.PausePolling();
    EXPECT_FALSE(timer.enabled);
    poller.ResumePolling();
    EXPECT_FALSE(state.Paused());
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Timer, ResumeInsideATickLeavesTheDecisionToTheTicksEnd)
{
    Tick([&] {
        poll.Pause();
        poll.Resume();
        EXPECT_FALSE(timer.enabled);
    });
    EXPECT_TRUE(timer.enabled);

    // A pause that is still open when the tick ends keeps the timer off.
    Tick([&] { poll.Pause(); });
    EXPECT_FALSE(timer.enabled);
    poll.Resume();
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Timer, RefreshOffSurvivesAPauseResumePairAndTicks)
{
    poll.SetRefresh(false);
    EXPECT_FALSE(state.Refreshing());
    EXPECT_FALSE(poll.RefreshChecked());
    poll.Pause();
    poll.Resume();
    EXPECT_FALSE(timer.enabled);
    Tick();  // a tick already queued
    EXPECT_FALSE(timer.enabled);
    poll.SetRefresh(true);
    EXPECT_TRUE(timer.enabled);
    EXPECT_TRUE(poll.RefreshChecked());
}

TEST_F(Timer, AThrowingTickStillEndsTheTick)
{
    EXPECT_THROW(poll.Tick([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(state.Busy());
    EXPECT_TRUE(timer.enabled);
}

TEST_F(Timer, IntervalFromReadTimer)
{
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {0, 0}, {1, 1000}, {99, 99000}, {2147483, 2147483000}, {2147484, 1000}, {-1, 1000}, {1LL << 40, 1000},
    };
    for (auto [seconds, ms] : cases) {
        poller.SetReadTimer(seconds);
        EXPECT_EQ(timer.interval, ms) << seconds;
    }
}
