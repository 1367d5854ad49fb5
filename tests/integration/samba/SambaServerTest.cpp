// The session poll, the open-file table and the kick against a real smbd on
// 127.0.0.1 with a private configuration, users and clients of its own, in
// a network namespace of the test program's own.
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

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/SessionKick.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/Win32Errors.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaStatus.h"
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
        // Port 139 may be anybody's on the machine: the server and its
        // clients get a network of their own.
        gServer->Setup(Server::Network::OwnNamespace);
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
        monitor.PollSessions();
        std::vector<std::string> v;
        const auto& t = *monitor.LiveSessions;
        for (int i = 0; i < t.Count; ++i)
            v.push_back(t.Computers[std::size_t(i)] + "/" + t.Users[std::size_t(i)] + "/" + std::to_string(t.Opens[i]));
        std::sort(v.begin(), v.end());
        return v;
    }

    // What the server itself says, read apart from the program.
    static platform::samba::Snapshot ServerSnapshot()
    {
        const auto r = platform::samba::RunProcess(
            "/usr/bin/smbstatus", {"smbstatus", "-s", gServer->Conf().string(), "--json"}, {{"TZ", "UTC"}}, 15000);
        platform::samba::Snapshot snap;
        std::string why;
        EXPECT_TRUE(r.exitStatus == 0 && platform::samba::ParseStatus(r.out, snap, why)) << r.err << why;
        return snap;
    }
    static const platform::samba::Session* SessionOf(const platform::samba::Snapshot& snap, const std::string& machine)
    {
        for (const auto& s : snap.sessions)
            if (s.remoteMachine == machine)
                return &s;
        return nullptr;
    }
};

// The parent pid of a process, from /proc; 0 when it is gone.
pid_t ParentOf(pid_t pid)
{
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    long ppid = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 ? pid_t(ppid) : 0;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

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
    const auto& t = *monitor.LiveSessions;
    ASSERT_EQ(t.Count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Times[std::size_t(i)].size(), 8u) << t.Times[std::size_t(i)];
        EXPECT_EQ(t.Times[std::size_t(i)].substr(0, 6), "00:00:") << t.Times[std::size_t(i)];
    }
    EXPECT_EQ(monitor.SessionCount, 2u);
    EXPECT_EQ(monitor.OpenCount, 1u);
    EXPECT_FALSE(monitor.Level10Fallback);
}

TEST_F(SambaServer, AFileOpenedAndClosedIsLoggedAsOpenedAndClosed)
{
    Client a("files", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    ReadFilesNow();
    EXPECT_EQ(monitor.LiveFiles->Count, 0);
    a.Open("f2.txt");
    ASSERT_TRUE(a.Opened(1));
    const std::string path = (gServer->Share() / "f2.txt").string();
    const std::string line = "vardolin-t1 >" + path;
    ASSERT_TRUE(Eventually(
        [&] {
            ReadFilesNow();
            return monitor.LiveFiles->Count == 1;
        },
        25));
    EXPECT_EQ(monitor.LiveFiles->Paths[0], path);
    EXPECT_EQ(monitor.LiveFiles->Users[0], "vardolin-t1");
    const std::string id = monitor.LiveFiles->Ids[0];
    ReadFilesNow();  // the same open keeps its id
    EXPECT_EQ(monitor.LiveFiles->Ids[0], id);

    // The qualifier ignores case; another user's name lists nothing.
    monitor.OpenFilesFilter = "VARDOLIN-T1";
    ReadFilesNow();
    EXPECT_EQ(monitor.LiveFiles->Count, 1);
    monitor.OpenFilesFilter.clear();

    a.Close(1);
    ASSERT_TRUE(Eventually(
        [&] {
            ReadFilesNow();
            return monitor.LiveFiles->Count == 0;
        },
        25));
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
    EXPECT_EQ(monitor.KickServerSession("127.0.0.1"), 0);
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
    EXPECT_EQ(monitor.KickServerSession("127.0.0.9"), 2312);
    EXPECT_EQ(monitor.KickServerSession("x\"; shutdown"), 2312);
    EXPECT_NE(Log().find("NetSessionDelNT"), std::string::npos);
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
}

TEST_F(SambaServer, ANetbiosClientIsKickedByNameAndOnlyIt)
{
    if (!gServer->netbios)
        GTEST_SKIP() << gServer->noNetbios;
    Client nb("nb", "pub", "", 139, "vardolinnb"), other("nb-other", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(nb.Ready());
    ASSERT_TRUE(other.Ready());
    const std::vector<std::string> both = {"127.0.0.1/vardolin-t1/0", "vardolinnb/nobody/0"};
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == both; }, 25)) << ::testing::PrintToString(rows);

    EXPECT_EQ(monitor.KickServerSession("VARDOLINNB"), 0);
    EXPECT_TRUE(nb.Process().WaitExit(10000ms));
    EXPECT_TRUE(Eventually([&] { return (rows = PollRows()) == std::vector<std::string>{both[0]}; }, 25))
        << ::testing::PrintToString(rows);
    EXPECT_FALSE(other.Process().WaitExit(0ms));
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
}

// A client may give over NetBIOS a name that reads as another address. It
// is shown, logged and told as the address it really comes from, and the
// kick of its row ends it alone: the computer that really has the address
// it named keeps its session. A kick of a real address ends that whole
// computer, a session it holds under a name of its own with it.
TEST_F(SambaServer, AnImpostorNamingItselfByAnotherAddressIsShownAndKickedByItsOwn)
{
    if (!gServer->net)
        GTEST_SKIP() << gServer->noNetbios;
    engine::Events events;
    QObject::connect(&monitor, &engine::Monitor::eventsHappened,
                     [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
    Client impostor("impostor", "pub", "", 139, "127.0.0.7", "127.0.0.9");
    Client real("real-seven", "pub", "", gServer->port, "", "127.0.0.7");
    Client other("impostor-other", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(impostor.Ready());
    ASSERT_TRUE(real.Ready());
    ASSERT_TRUE(other.Ready());
    const std::vector<std::string> all = {"127.0.0.1/vardolin-t1/0", "127.0.0.7/nobody/0", "127.0.0.9/nobody/0"};
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == all; }, 25)) << ::testing::PrintToString(rows);
    {
        // Where each really comes from, as the server knows it: both call
        // themselves 127.0.0.7.
        const auto snap = ServerSnapshot();
        std::vector<std::string> sevens;
        for (const auto& s : snap.sessions)
            if (s.remoteMachine == "127.0.0.7")
                sevens.push_back(s.hostname.substr(0, s.hostname.rfind(':')));
        std::sort(sevens.begin(), sevens.end());
        EXPECT_EQ(sevens, (std::vector<std::string>{"ipv4:127.0.0.7", "ipv4:127.0.0.9"}));
    }
    // The arrival lines and events carry the real address.
    EXPECT_EQ(Count(Log(), "/127.0.0.9/nobody"), 1u) << Log();
    EXPECT_EQ(Count(Log(), "/127.0.0.7/nobody"), 1u) << Log();
    std::vector<std::string> arrived;
    for (const auto& e : events)
        if (e.kind == engine::EventKind::Arrived && e.user == "nobody")
            arrived.push_back(e.computer + "@" + e.address);
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"127.0.0.7@127.0.0.7", "127.0.0.9@127.0.0.9"}));

    EXPECT_EQ(monitor.KickServerSession("127.0.0.9"), 0);
    // The kick returns once the server no longer lists the client.
    EXPECT_EQ(PollRows(), (std::vector<std::string>{all[0], all[1]}));
    EXPECT_TRUE(impostor.Process().WaitExit(10000ms));
    EXPECT_FALSE(real.Process().WaitExit(0ms));
    EXPECT_FALSE(other.Process().WaitExit(0ms));

    // The real 127.0.0.7 also under a name of its own: its address ends
    // both; 127.0.0.1 stays.
    Client named("real-seven-named", "pub", "", 139, "sevenpc", "127.0.0.7");
    ASSERT_TRUE(named.Ready());
    const std::vector<std::string> seven = {all[0], all[1], "sevenpc/nobody/0"};
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == seven; }, 25)) << ::testing::PrintToString(rows);
    EXPECT_EQ(monitor.KickServerSession("127.0.0.7"), 0);
    EXPECT_EQ(PollRows(), (std::vector<std::string>{all[0]}));
    EXPECT_TRUE(real.Process().WaitExit(10000ms));
    EXPECT_TRUE(named.Process().WaitExit(10000ms));
    EXPECT_FALSE(other.Process().WaitExit(0ms));
    EXPECT_EQ(Log().find("NetSessionDelNT"), std::string::npos) << Log();
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
}

// A client may also give the name of a friend. An exception entry of that
// name with its own address makes a friend only of the client that comes
// from there: the one naming itself FRIENDPC from elsewhere is an enemy,
// and its arrival line says that its name did not match its address.
TEST_F(SambaServer, AClientGivingAFriendsNameFromElsewhereIsNoFriend)
{
    if (!gServer->net)
        GTEST_SKIP() << gServer->noNetbios;
    config::Settings().LogLevel = config::LogInOut | config::LogFriends | config::LogDebug;
    config::ExceptionTable().Assign({{"FRIENDPC", "127.0.0.2"}});
    struct ListCleared {
        ~ListCleared() { config::ExceptionTable().Clear(); }
    } cleared;
    engine::Events events;
    QObject::connect(&monitor, &engine::Monitor::eventsHappened,
                     [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
    Client friendly("friendpc", "pub", "", 139, "FRIENDPC", "127.0.0.2");
    ASSERT_TRUE(friendly.Ready());
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == std::vector<std::string>{"friendpc/nobody/0"}; }, 25))
        << ::testing::PrintToString(rows);
    ASSERT_EQ(monitor.LiveSessions->Count, 1);
    EXPECT_TRUE(monitor.LiveSessions->Friends[0]);

    Client impostor("friendpc-impostor", "priv", "vardolin-t1", 139, "FRIENDPC", "127.0.0.3");
    ASSERT_TRUE(impostor.Ready());
    ASSERT_TRUE(Eventually([&] { return PollRows().size() == 2; }, 25)) << ::testing::PrintToString(PollRows());
    const engine::SessionTable& t = *monitor.LiveSessions;
    for (int i = 0; i < t.Count; ++i) {
        const bool fake = t.Users[std::size_t(i)] == "vardolin-t1";
        EXPECT_EQ(t.Computers[std::size_t(i)], "friendpc");  // as smbd writes it
        EXPECT_EQ(t.PeerAddress(i), fake ? "127.0.0.3" : "127.0.0.2");
        EXPECT_EQ(t.Friends[i], !fake) << t.PeerAddress(i);
        EXPECT_EQ(t.NameRefused(i), fake) << t.PeerAddress(i);
    }
    const std::string log = Log();
    EXPECT_EQ(Count(log, "/friendpc/vardolin-t1 (a név nem egyezik a címével: 127.0.0.3)"), 1u) << log;
    EXPECT_EQ(Count(log, "/friendpc/nobody\r\n"), 1u) << log;
    std::vector<std::string> arrived;
    for (const auto& e : events)
        if (e.kind == engine::EventKind::Arrived)
            arrived.push_back(e.user + "@" + e.address + (e.isFriend ? " friend" : "") +
                              (e.nameRefused ? " refused" : ""));
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"nobody@127.0.0.2 friend", "vardolin-t1@127.0.0.3 refused"}));
}

// smbcontrol only hands its message over. A serving smbd that does not act
// on it (stopped here) keeps its client: the kick says so rather than
// passing it off as done, and the row stays.
TEST_F(SambaServer, AKickTheServerDoesNotCarryOutIsAnErrorNotASuccess)
{
    if (!gServer->netbios)
        GTEST_SKIP() << gServer->noNetbios;
    Client stuck("stuck", "pub", "", 139, "stuckpc"), other("stuck-other", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(stuck.Ready());
    ASSERT_TRUE(other.Ready());
    const std::vector<std::string> both = {"127.0.0.1/vardolin-t1/0", "stuckpc/nobody/0"};
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = PollRows()) == both; }, 25)) << ::testing::PrintToString(rows);
    const auto snap = ServerSnapshot();
    const auto* session = SessionOf(snap, "stuckpc");
    ASSERT_TRUE(session);
    const pid_t serving = pid_t(session->server.pid);
    // Only a process of this test's own server is stopped, and always
    // continued.
    ASSERT_EQ(ParentOf(serving), gServer->smbd->Pid());
    struct Continue {
        pid_t pid;
        ~Continue() { kill(pid, SIGCONT); }
    } resume{serving};
    ASSERT_EQ(kill(serving, SIGSTOP), 0);

    EXPECT_EQ(monitor.KickServerSession("stuckpc"), long(platform::ERROR_CAN_NOT_COMPLETE));
    EXPECT_EQ(PollRows(), both);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "NetSessionDelNT függvényben #1003"), 1u) << log;
    EXPECT_NE(log.find("1 of 1 sessions of the client still connected after smbcontrol"), std::string::npos) << log;
    EXPECT_FALSE(stuck.Process().WaitExit(0ms));

    // Once it runs again it reads the message waiting for it.
    kill(serving, SIGCONT);
    EXPECT_TRUE(stuck.Process().WaitExit(10000ms));
    EXPECT_TRUE(Eventually([&] { return (rows = PollRows()) == std::vector<std::string>{both[0]}; }, 25))
        << ::testing::PrintToString(rows);
    EXPECT_FALSE(other.Process().WaitExit(0ms));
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
    engine::Monitor monitor;
    monitor.PollSessions();
    EXPECT_TRUE(monitor.Level10Fallback);
    monitor.PollSessions();
    ASSERT_TRUE(monitor.LiveSessions);
    EXPECT_EQ(monitor.LiveSessions->Count, 0);
    EXPECT_EQ(monitor.KickServerSession("127.0.0.1"), 5);
    monitor.ReadOpenFiles();  // restricted mode: nothing asked, nothing logged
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
    // Level 502 refused, level 10 refused too: one entry per poll with 5,
    // the tool's own words on the entry's line.
    EXPECT_NE(log.find("Hiba a NetSessionEnumNT függvényben #5: smbstatus only works as root!\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Hiba a NetSessionDelNT függvényben #5: smbcontrol needs root\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" - NetSessionEnumNT:"), std::string::npos) << log;
    EXPECT_EQ(log.find(" - NetSessionDelNT:"), std::string::npos) << log;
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
    // The client's own smbd still serves it for a moment after the main one
    // ended: the server runs until the last of its processes is gone.
    ASSERT_TRUE(Eventually([] { return platform::samba::FindSmbdOf(gServer->Conf().string()) == 0; }, 100, 50ms));
    EXPECT_TRUE(PollRows().empty());
    EXPECT_EQ(monitor.SessionCount, 0u);
    // The tool's own words on the entry's line.
    EXPECT_NE(Log().find("Hiba a NetSessionEnumNT függvényben #2114: smbd is not running\r\n"), std::string::npos)
        << Log();
    EXPECT_EQ(monitor.KickServerSession("127.0.0.1"), 2114);

    // Samba's tools not installed at all: the same answer. So when the only
    // smbstatus is in the working folder or below it, reached through an
    // empty or relative PATH entry: it is never run.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_TRUE(gServer->Start());
    const fs::path bait = logDir / "bait";
    fs::create_directories(bait / "rel");
    for (const fs::path& dir : {bait, bait / "rel"}) {
        std::ofstream(dir / "smbstatus") << "#!/bin/sh\necho ran >> " << (bait / "ran").string() << "\n";
        chmod((dir / "smbstatus").c_str(), 0755);
    }
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(bait.c_str()), 0);
    const std::vector<std::string> paths = {(gServer->root / "vlog").string(), "", ".", ":", "rel", "./rel:"};
    for (const std::string& p : paths) {
        const std::size_t before = Count(Log(),
                                         "Hiba a NetFileEnumNT függvényben #2114: smbstatus is not installed\r\n");
        setenv("PATH", p.c_str(), 1);
        ReadFilesNow();
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(Count(Log(), "Hiba a NetFileEnumNT függvényben #2114: smbstatus is not installed\r\n"), before + 1)
            << "PATH=" << p << "\n"
            << Log();
    }
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_FALSE(fs::exists(bait / "ran"));
}

// smbstatus failing in each way it can (a non-zero exit, death by a signal,
// `{}` with status 0, an answer cut off) says nothing about who is there: the
// session and its open file stay, each poll writes its error entry, and
// nobody leaves or arrives. The same for a pid file that is gone or names
// another process while smbd runs: its processes say it runs.
TEST_F(SambaServer, AFailingSmbstatusOrAMissingPidFileLosesNoSessionAndNoFile)
{
    Client a("keep", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    a.Open("f2.txt");
    ASSERT_TRUE(a.Opened(1));
    engine::Events events;
    const QMetaObject::Connection listening = QObject::connect(
        &monitor, &engine::Monitor::eventsHappened,
        [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
    const struct Unlisten {
        QMetaObject::Connection c;
        ~Unlisten() { QObject::disconnect(c); }
    } unlisten{listening};
    ASSERT_TRUE(Eventually(
        [&] {
            const bool one = PollRows().size() == 1;
            ReadFilesNow();
            return one && monitor.LiveFiles->Count == 1;
        },
        25));
    const auto changes = [&] {
        std::vector<std::string> v;
        for (const engine::Event& e : events)
            if (e.kind != engine::EventKind::Error)
                v.push_back(std::string(engine::EventKindName(e.kind)) + " " + e.computer + "/" + e.user + e.path);
        return v;
    };
    events.clear();

    const fs::path tools = logDir / "tools";
    fs::create_directories(tools);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    const struct {
        const char* what;
        std::string script;
        std::string entry;
    } cases[] = {
        {"exit 1", "echo 'Failed to open some database' >&2\nexit 1\n", "#2140: Failed to open some database"},
        {"killed", "kill -KILL $$\n", "#2140: smbstatus ended by a signal"},
        {"{} with status 0", "printf '{}'\n", "#13: smbstatus: the answer has no timestamp"},
        {"cut off", "/usr/bin/smbstatus \"$@\" | head -c 150\n", "#13: smbstatus: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(tools / "smbstatus") << "#!/bin/sh\n" << c.script;
        chmod((tools / "smbstatus").c_str(), 0755);
        const std::size_t before = Count(Log(), "Hiba a NetSessionEnumNT függvényben " + c.entry);
        setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
        const std::vector<std::string> rows = PollRows();
        monitor.ReadOpenFiles();
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(rows, (std::vector<std::string>{"127.0.0.1/vardolin-t1/1"}));
        EXPECT_EQ(monitor.LiveFiles->Count, 1);
        EXPECT_EQ(Count(Log(), "Hiba a NetSessionEnumNT függvényben " + c.entry), before + 1) << Log();
        EXPECT_EQ(changes(), std::vector<std::string>{});
    }

    // The pid file removed, or naming a process that is not smbd.
    const fs::path pidFile = gServer->root / "pid" / "smbd.pid";
    const std::string pid = ReadAll(pidFile);
    for (const std::string& replacement : {std::string(), std::to_string(getpid()) + "\n"}) {
        fs::remove(pidFile);
        if (!replacement.empty())
            std::ofstream(pidFile) << replacement;
        EXPECT_EQ(PollRows(), (std::vector<std::string>{"127.0.0.1/vardolin-t1/1"})) << replacement;
        monitor.ReadOpenFiles();
        EXPECT_EQ(monitor.LiveFiles->Count, 1) << replacement;
    }
    std::ofstream(pidFile) << pid;
    EXPECT_EQ(Count(Log(), "smbd is not running"), 0u) << Log();
    EXPECT_EQ(changes(), std::vector<std::string>{});
    a.Process().Stop();
}
