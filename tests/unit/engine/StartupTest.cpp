#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"

using namespace vardolin;


namespace {

struct Startup : ::testing::Test {
    fakes::FakeOs os;
    platform::ScopedInstall<platform::Os> o{os};
    engine::Monitor monitor;
};

}  // namespace

TEST_F(Startup, FirstStartOnNtSetsTheInitialFlags)
{
    monitor.InitializeEngine();
    EXPECT_TRUE(monitor.PlatformDetected);
    EXPECT_TRUE(monitor.IsNT);
    EXPECT_FALSE(monitor.Level10Fallback);
    EXPECT_TRUE(monitor.ServerRunning);
    EXPECT_TRUE(monitor.RefreshOn);
}

TEST_F(Startup, PlatformIds)
{
    struct Case {
        bool succeed;
        std::uint32_t id;
        bool detected, isNT;
    } cases[] = {
        {true, 0, false, false}, {true, 1, true, false}, {true, 2, true, true},
        {true, 7, true, false},  {false, 2, false, false},
    };
    for (auto c : cases) {
        engine::Monitor monitor;  // each case starts from a new one
        os.succeed = c.succeed;
        os.platformId = c.id;
        monitor.InitializeEngine();
        EXPECT_EQ(monitor.PlatformDetected, c.detected) << c.id;
        EXPECT_EQ(monitor.IsNT, c.isNT) << c.id;
    }
}

TEST(DetectPlatform, UnknownIdLeavesTheOutputAsItWas)
{
    fakes::FakeOs os;
    platform::ScopedInstall<platform::Os> o(os);
    engine::Monitor monitor;
    os.platformId = 42;
    bool isNT = true;
    EXPECT_TRUE(monitor.DetectPlatform(isNT));
    EXPECT_TRUE(isNT);
    os.platformId = 1;
    EXPECT_TRUE(monitor.DetectPlatform(isNT));
    EXPECT_FALSE(isNT);
}
