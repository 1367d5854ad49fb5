#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Poller.h"
#include "fakes/Fakes.h"

using namespace vardolin;

namespace {

struct Startup : ::testing::Test {
    engine::Poller poller;
};

}  // namespace

TEST_F(Startup, FirstStartSetsTheInitialFlags)
{
    EXPECT_FALSE(poller.ListRestricted());
    EXPECT_TRUE(poller.Refreshing());
}
