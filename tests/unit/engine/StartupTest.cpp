#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/State.h"
#include "fakes/Fakes.h"

using namespace vardolin;
using engine::Engine;

namespace {

struct Startup : ::testing::Test {
    fakes::FakeOs os;
    fakes::FakeWinsock ws;
    platform::ScopedInstall<platform::Os> o{os};
    platform::ScopedInstall<platform::Winsock> w{ws};
    void SetUp() override { Engine() = engine::EngineState{}; }
};

}  // namespace

TEST_F(Startup, FirstStartOnNtStartsWinsockHere)
{
    engine::InitializeEngine();
    EXPECT_TRUE(Engine().WinsockStartedHere);
    EXPECT_TRUE(Engine().SocketsUsable);
    EXPECT_TRUE(Engine().PlatformDetected);
    EXPECT_TRUE(Engine().IsNT);
    EXPECT_FALSE(Engine().Level10Fallback);
    EXPECT_TRUE(Engine().ServerRunning);
    EXPECT_TRUE(Engine().RefreshOn);
    EXPECT_EQ(Engine().WsaData.wVersion, 0x0101);
    EXPECT_EQ(ws.nameLookups, std::vector<std::string>{"localhost"});
}

TEST_F(Startup, WinsockAlreadyRunningOrProbeFailingOtherwiseIsNotStarted)
{
    ws.started = true;  // someone else started it
    engine::InitializeEngine();
    EXPECT_FALSE(Engine().WinsockStartedHere);
    EXPECT_EQ(ws.startups, 0);
}

TEST_F(Startup, FailingWsaStartupRaisesWithTheCode)
{
    ws.startupResult = 10091;
    ws.startupError = 10091;
    try {
        engine::InitializeEngine();
        FAIL() << "no error";
    } catch (const engine::ESocketError& e) {
        EXPECT_STREQ(e.what(), "WSAStartup error 10091");
    }
    EXPECT_FALSE(Engine().SocketsUsable);
    EXPECT_FALSE(Engine().WinsockStartedHere);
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
        Engine() = engine::EngineState{};
        ws.started = false;
        os.succeed = c.succeed;
        os.platformId = c.id;
        engine::InitializeEngine();
        EXPECT_EQ(Engine().PlatformDetected, c.detected) << c.id;
        EXPECT_EQ(Engine().IsNT, c.isNT) << c.id;
    }
}

TEST(DetectPlatform, UnknownIdLeavesTheOutputAsItWas)
{
    fakes::FakeOs os;
    platform::ScopedInstall<platform::Os> o(os);
    os.platformId = 42;
    bool isNT = true;
    EXPECT_TRUE(engine::DetectPlatform(isNT));
    EXPECT_TRUE(isNT);
    os.platformId = 1;
    EXPECT_TRUE(engine::DetectPlatform(isNT));
    EXPECT_FALSE(isNT);
}
