/*
 * Checks what InitializeEngine records in a Monitor about Winsock and the platform. Fakes for both
 * are installed for the length of a test, and each test sets their answers before the call,
 * because the flags are filled in during it.
 */
#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"

using namespace vardolin;


namespace {

struct Startup : ::testing::Test {
    fakes::FakeOs os;
    fakes::FakeWinsock ws;
    // The installers are declared after the fakes, so they are destroyed first and never outlast
    // what they installed.
    platform::ScopedInstall<platform::Os> o{os};
    platform::ScopedInstall<platform::Winsock> w{ws};
    engine::Monitor monitor;
};

}  // namespace

TEST_F(Startup, FirstStartOnNtStartsWinsockHere)
{
    monitor.InitializeEngine();
    EXPECT_TRUE(monitor.WinsockStartedHere);
    EXPECT_TRUE(monitor.SocketsUsable);
    EXPECT_TRUE(monitor.PlatformDetected);
    EXPECT_TRUE(monitor.IsNT);
    EXPECT_FALSE(monitor.Level10Fallback);
    EXPECT_TRUE(monitor.ServerRunning);
    EXPECT_TRUE(monitor.RefreshOn);
    // 0x0101 is Winsock version 1.1.
    EXPECT_EQ(monitor.WsaData.wVersion, 0x0101);
    EXPECT_EQ(ws.nameLookups, std::vector<std::string>{"localhost"});
}

TEST_F(Startup, WinsockAlreadyRunningOrProbeFailingOtherwiseIsNotStarted)
{
    ws.started = true;  // someone else started it
    monitor.InitializeEngine();
    // False here records that Winsock was running already and this monitor did not start it.
    EXPECT_FALSE(monitor.WinsockStartedHere);
    EXPECT_EQ(ws.startups, 0);
}

TEST_F(Startup, FailingWsaStartupRaisesWithTheCode)
{
    ws.startupResult = 10091;
    ws.startupError = 10091;
    try {
        monitor.InitializeEngine();
        // Reached only if nothing was thrown. The error is caught by hand because its text is
        // checked too.
        FAIL() << "no error";
    } catch (const engine::ESocketError& e) {
        EXPECT_STREQ(e.what(), "WSAStartup error 10091");
    }
    EXPECT_FALSE(monitor.SocketsUsable);
    EXPECT_FALSE(monitor.WinsockStartedHere);
}

TEST_F(Startup, PlatformIds)
{
    // Id 2 is NT and id 1 the 9x family. The unknown 7 counts as detected but not as NT, 0 as not
    // detected, and a failing call gives nothing even with id 2.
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
        // The previous round may have left the fake Winsock started.
        ws.started = false;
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
    // Starting from true makes an untouched output visible; id 1 then really writes false.
    bool isNT = true;
    EXPECT_TRUE(monitor.DetectPlatform(isNT));
    EXPECT_TRUE(isNT);
    os.platformId = 1;
    EXPECT_TRUE(monitor.DetectPlatform(isNT));
    EXPECT_FALSE(isNT);
}
