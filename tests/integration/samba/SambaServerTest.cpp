// The session poll, the open-file table and the kick against a real smbd on
// 127.0.0.1 with a private configuration, users and clients of its own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/SessionKick.h"
#include "engine/SessionPoll.h"
#include "engine/State.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "SambaFixture.h"
#include "SambaHarness.h"

using namespace vardolin;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vardolin::sambatest;

namespace {

class SambaEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (getenv("VARDOLIN_AS_NOBODY_CHILD"))
            return;  // the child run only polls the parent's server
        gServer = new Server;
        gServer->Setup();
    }
    void TearDown() override
    {
        if (gServer)
            gServer->Teardown();
        delete gServer;
        gServer = nullptr;
    }
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SambaEnvironment);

class SambaServer : public SambaPollTest {
protected:
    void SetUp() override
    {
        SambaPollTest::SetUp();
        if (IsSkipped())
            return;
        // A test that stopped the server leaves it for the next to start.
        if (!gServer->smbd) {
            ASSERT_TRUE(gServer->Start());
        }
    }

    // Rows of the live table after one poll, as "computer/user/opens".
    std::vector<std::string> PollRows()
    {
        engine::PollSessions();
        std::vector<std::string> v;
        const auto& t = *engine::Engine().LiveSessions;
        for (int i = 0; i < t.Count; ++i)
            v.push_back(t.Computers[std::size_t(i)] + "/" + t.Users[std::size_t(i)] + "/" + std::to_string(t.Opens[i]));
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

TEST_F(SambaServer, TwoUsersConnectAndOnePollGivesTheirTwoRows)
{
    Client a("a", "priv", "vardolin-t1", gServer->port), b("b", "priv", "vardolin-t2", gServer->port);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    a.Open("f1.txt");
    ASSERT_TRUE(a.Opened(1));
    std::vector<std::string> rows;
    const std::vector<std::string> want = {"127.0.0.1/vardolin-t1/1", "127.0.0.1/vardolin-t2/0"};
    EXPECT_TRUE(Eventually([&] { return (rows = PollRows()) == want; }, 25)) << ::testing::PrintToString(rows);
    const auto& t = *engine::Engine().LiveSessions;
    ASSERT_EQ(t.Count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Times[std::size_t(i)].size(), 8u) << t.Times[std::size_t(i)];
        EXPECT_EQ(t.Times[std::size_t(i)].substr(0, 6), "00:00:") << t.Times[std::size_t(i)];
    }
    EXPECT_EQ(engine::Engine().SessionCount, 2u);
    EXPECT_EQ(engine::Engine().OpenCount, 1u);
    EXPECT_FALSE(engine::Engine().Level10Fallback);
}

TEST_F(SambaServer, AFileOpenedAndClosedIsLoggedAsOpenedAndClosed)
{
    Client a("files", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    engine::ReadOpenFiles();
    EXPECT_EQ(engine::LiveFiles()->Count, 0);
    a.Open("f2.txt");
    ASSERT_TRUE(a.Opened(1));
    const std::string path = (gServer->Share() / "f2.txt").string();
    const std::string line = "vardolin-t1 >" + path;
    ASSERT_TRUE(Eventually([&] {
        engine::ReadOpenFiles();
        return engine::LiveFiles()->Count == 1;
    }, 25));
    EXPECT_EQ(engine::LiveFiles()->Paths[0], path);
    EXPECT_EQ(engine::LiveFiles()->Users[0], "vardolin-t1");
    const std::string id = engine::LiveFiles()->Ids[0];
    engine::ReadOpenFiles();  // the same open keeps its id
    EXPECT_EQ(engine::LiveFiles()->Ids[0], id);

    // The qualifier ignores case; another user's name lists nothing.
    engine::OpenFilesFilter() = "VARDOLIN-T1";
    engine::ReadOpenFiles();
    EXPECT_EQ(engine::LiveFiles()->Count, 1);
    engine::OpenFilesFilter().clear();

    a.Close(1);
    ASSERT_TRUE(Eventually([&] {
        engine::ReadOpenFiles();
        return engine::LiveFiles()->Count == 0;
    }, 25));
    const std::string log = Log();
    const auto opened = log.find("Megnyit");
    const auto closed = log.find("Bezár");
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(opened, closed);
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
}

TEST_F(SambaServer, AKickByAddressEndsThoseClientsWhileTheServerRunsOn)
{
    Client a("kick1", "pub", "", gServer->port), b("kick2", "priv", "vardolin-t2", gServer->port);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    ASSERT_TRUE(Eventually([&] { return PollRows().size() == 2; }, 25));
    EXPECT_EQ(engine::KickServerSession("127.0.0.1", 0), 0);
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually([&] { return (rows = PollRows()).empty(); }, 25)) << ::testing::PrintToString(rows);
    EXPECT_TRUE(a.Process().WaitExit(10000ms));
    EXPECT_TRUE(b.Process().WaitExit(10000ms));
    EXPECT_NE(Log().find("127.0.0.1/vardolin-t2"), std::string::npos);

    // The server itself keeps running and takes the next client.
    ASSERT_TRUE(gServer->smbd);
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
    Client c("kick3", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(c.Ready());
    EXPECT_TRUE(Eventually([&] { return PollRows() == std::vector<std::string>{"127.0.0.1/vardolin-t1/0"}; }, 25));

    // Nobody left from another address: "no such client", and nothing sent.
    EXPECT_EQ(engine::KickServerSession("127.0.0.9", 0), 2312);
    EXPECT_EQ(engine::KickServerSession("x\"; shutdown", 0), 2312);
    EXPECT_NE(Log().find("NetSessionDelNT"), std::string::npos);
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
}

TEST_F(SambaServer, ANetbiosClientIsKickedByNameAndOnlyIt)
{
    if (!gServer->netbios)
        GTEST_SKIP() << "port 139 is taken on this machine";
    Client nb("nb", "pub", "", 139, "vardolinnb"), other("nb-other", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(nb.Ready());
    ASSERT_TRUE(other.Ready());
    const std::vector<std::string> both = {"127.0.0.1/vardolin-t1/0", "vardolinnb/nobody/0"};
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == both; }, 25)) << ::testing::PrintToString(rows);

    EXPECT_EQ(engine::KickServerSession("VARDOLINNB", 0), 0);
    EXPECT_TRUE(nb.Process().WaitExit(10000ms));
    EXPECT_TRUE(Eventually([&] { return (rows = PollRows()) == std::vector<std::string>{both[0]}; }, 25))
        << ::testing::PrintToString(rows);
    EXPECT_FALSE(other.Process().WaitExit(0ms));
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
}

// Run by the parent test below as nobody, against the parent's server.
TEST(SambaAsNobodyChild, PollLogsAccessDeniedAndFallsBackToLevel10)
{
    const char* logDir = getenv("VARDOLIN_AS_NOBODY_CHILD");
    if (!logDir)
        GTEST_SKIP() << "runs only as the child of SambaServer.RunAsNobody";
    ASSERT_NE(geteuid(), 0u);
    fakes::FakeSound sound;
    platform::ScopedInstall<platform::Sound> g{sound};
    config::Settings().LogPath = std::string(logDir) + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogDebug;
    config::Settings().WatchTcpIp = false;
    config::Settings().UserLanguage = config::kLanguageHungarian;
    engine::Engine().IsNT = true;
    engine::Engine().LiveSessions.reset();
    engine::PollSessions();
    EXPECT_TRUE(engine::Engine().Level10Fallback);
    engine::PollSessions();
    ASSERT_TRUE(engine::Engine().LiveSessions);
    EXPECT_EQ(engine::Engine().LiveSessions->Count, 0);
    EXPECT_EQ(engine::KickServerSession("127.0.0.1", 0), 5);
    engine::ReadOpenFiles();  // restricted mode: nothing asked, nothing logged
}

TEST_F(SambaServer, RunAsNobodyThePollLogsAccessDeniedAndFallsBackToLevel10)
{
    Client a("nobody", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    const fs::path childLog = logDir / "child";
    fs::create_directories(childLog);
    chmod(childLog.c_str(), 0777);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    setenv("VARDOLIN_AS_NOBODY_CHILD", childLog.c_str(), 1);
    const int rc = RunQuiet({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self,
                             "--gtest_filter=SambaAsNobodyChild.*"});
    unsetenv("VARDOLIN_AS_NOBODY_CHILD");
    EXPECT_EQ(rc, 0);
    std::string log;
    for (const auto& f : fs::directory_iterator(childLog))
        log += ReadAll(f.path());
    // Level 502 refused, level 10 refused too: one entry per poll with 5.
    EXPECT_NE(log.find("Hiba a NetSessionEnumNT függvényben #5\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("NetSessionEnumNT: smbstatus only works as root!"), std::string::npos) << log;
    EXPECT_NE(log.find("Hiba a NetSessionDelNT függvényben #5\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("NetFileEnumNT"), std::string::npos) << log;
    // The session is untouched.
    EXPECT_FALSE(a.Process().WaitExit(0ms));
}

TEST_F(SambaServer, WithSmbdStoppedThePollLogs2114AndShowsNoSessionRows)
{
    Client a("stop", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(Eventually([&] { return PollRows().size() == 1; }, 25));
    gServer->Stop();
    a.Process().Stop();
    EXPECT_TRUE(PollRows().empty());
    EXPECT_EQ(engine::Engine().SessionCount, 0u);
    EXPECT_NE(Log().find("Hiba a NetSessionEnumNT függvényben #2114\r\n"), std::string::npos) << Log();
    EXPECT_EQ(engine::KickServerSession("127.0.0.1", 0), 2114);

    // Samba's tools not installed at all: the same answer.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_TRUE(gServer->Start());
    setenv("PATH", (gServer->root / "vlog").c_str(), 1);
    engine::ReadOpenFiles();
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(Log().find("Hiba a NetFileEnumNT függvényben #2114\r\n"), std::string::npos) << Log();
}
