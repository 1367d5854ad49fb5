#include <gtest/gtest.h>

#include <thread>

#include "engine/Poller.h"
#include "fakes/Fakes.h"

using namespace vardolin;

// The owner checks exist in debug builds only; a release build has nothing
// to catch.
#ifndef NDEBUG

TEST(PollerOwnerDeathTest, AVerbCalledFromAnotherThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            engine::Poller poller;
            std::thread([&poller] { poller.PausePolling(); }).join();
        },
        "PausePolling.* called from a thread that does not own the object");
}

TEST(PollerOwnerDeathTest, TheOwnerItselfPassesTheCheck)
{
    engine::Poller poller;
    poller.PausePolling();
    EXPECT_TRUE(poller.Paused());
    poller.ResumePolling();
    EXPECT_FALSE(poller.Paused());
}

#endif
