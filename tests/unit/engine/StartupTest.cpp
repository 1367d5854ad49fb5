#include <gtest/gtest.h>

#include "engine/PollTimer.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"

using namespace vardolin;

namespace {

struct Startup : ::testing::Test {
    fakes::FakeWinsock ws;
    platform::ScopedInstall<platform::Winsock> w{ws};
    engine::Monitor monitor;
};

}  // namespace

TEST_F(Startup, FirstStartStartsWinsockHere)
{
    monitor.InitializeEngine();
    EXPECT_TRUE(monitor.WinsockStartedHere);
    EXPECT_TRUE(monitor.SocketsUsable);
    EXPECT_FALSE(monitor.Level10Fallback);
    EXPECT_TRUE(monitor.RefreshOn);
    EXPECT_EQ(monitor.WsaData.wVersion, 0x0101);
    EXPECT_EQ(ws.nameLookups, std::vector<std::string>{"localhost"});
}

TEST_F(Startup, WinsockAlreadyRunningOrProbeFailingOtherwiseIsNotStarted)
{
    ws.started = true;  // someone else started it
    monitor.InitializeEngine();
    EXPECT_FALSE(monitor.WinsockStartedHere);
    EXPECT_EQ(ws.startups, 0);
}

TEST_F(Startup, FailingWsaStartupRaisesWithTheCode)
{
    ws.startupResult = 10091;
    ws.startupError = 10091;
    try {
        monitor.InitializeEngine();
        FAIL() << "no error";
    } catch (const engine::ESocketError& e) {
        EXPECT_STREQ(e.what(), "WSAStartup error 10091");
    }
    EXPECT_FALSE(monitor.SocketsUsable);
    EXPECT_FALSE(monitor.WinsockStartedHere);
}
