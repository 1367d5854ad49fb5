#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"

using namespace vardolin;

namespace {

struct Startup : ::testing::Test {
    engine::Monitor monitor;
};

}  // namespace

TEST_F(Startup, FirstStartSetsTheInitialFlags)
{
    monitor.InitializeEngine();
    EXPECT_FALSE(monitor.Level10Fallback);
    EXPECT_TRUE(monitor.RefreshOn);
}
