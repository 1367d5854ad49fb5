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

extern char** environ;

using namespace vardolin;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* kPassword = "Vardolin-t-pw1";

bool Have(const char* path) { return access(path, X_OK) == 0; }

// A child process started with an argument vector; stdin a pipe the test
// writes to, stdout and stderr to a file. Ended by its pid.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& output)
    {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        stdin_ = in[1];
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Send(const std::string& text)
    {
        if (stdin_ >= 0)
            (void)!write(stdin_, text.data(), text.size());
    }
    // True when it has ended (reaped) within the limit.
    bool WaitExit(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    int Status() const { return status_; }
    void Stop(int sig = SIGTERM)
    {
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, sig);
            if (!WaitExit(5000ms)) {
                kill(pid_, SIGKILL);
                WaitExit(5000ms);
            }
        }
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int status_ = -1;
};

int RunQuiet(const std::vector<std::string>& argv, const std::string& input = "")
{
    Child c(argv, "/dev/null");
    c.Send(input);
    c.Stop(0);  // closes stdin; signal 0 only asks whether it lives
    if (!c.WaitExit(30000ms))
        return -1;
    return WIFEXITED(c.Status()) ? WEXITSTATUS(c.Status()) : -1;
}

std::uint16_t FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

bool PortFree(std::uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

bool Listening(std::uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Polls until pred holds, at most count times with a pause between.
bool Eventually(const std::function<bool()>& pred, int count = 50, std::chrono::milliseconds pause = 200ms)
{
    for (int i = 0; i < count; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One smbd for the whole suite, in a temporary folder of its own.
struct Server {
    fs::path root;
    std::uint16_t port = 0;
    bool netbios = false;  // also listening on 139 for NetBIOS clients
    std::unique_ptr<Child> smbd;
    std::string skip;

    fs::path Conf() const { return root / "smb.conf"; }
    fs::path Share() const { return root / "share"; }

    void WriteConfig()
    {
        std::ofstream c(Conf());
        const std::string r = root.string();
        c << "[global]\n"
             "   workgroup = VARDOLINT\n"
             "   netbios name = VARDOLINSRV\n"
             "   server role = standalone server\n"
             "   interfaces = 127.0.0.1\n"
             "   bind interfaces only = yes\n"
             "   smb ports = "
          << port << (netbios ? " 139" : "")
          << "\n"
             "   disable netbios = yes\n"
             "   lock directory = " << r << "/lock\n"
             "   state directory = " << r << "/state\n"
             "   cache directory = " << r << "/cache\n"
             "   pid directory = " << r << "/pid\n"
             "   private dir = " << r << "/private\n"
             "   ncalrpc dir = " << r << "/ncalrpc\n"
             "   binddns dir = " << r << "/binddns\n"
             "   log file = " << r << "/log/log.%m\n"
             "   log level = 1\n"
             "   passdb backend = tdbsam\n"
             "   map to guest = Bad User\n"
             "   guest account = nobody\n"
             "   load printers = no\n"
             "   printing = bsd\n"
             "   printcap name = /dev/null\n"
             "   disable spoolss = yes\n"
             "[pub]\n   path = " << r << "/share\n   read only = no\n   guest ok = yes\n"
             "[priv]\n   path = " << r << "/share\n   read only = no\n   valid users = vardolin-t1 vardolin-t2\n";
    }

    bool Start()
    {
        smbd = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/smbd", "-s", Conf().string(), "-F"},
                                       root / "log" / "smbd.out");
        return Eventually([&] { return Listening(port) && fs::exists(root / "pid" / "smbd.pid"); }, 100, 100ms);
    }

    void Stop()
    {
        if (smbd)
            smbd->Stop();
        smbd.reset();
        StopDcerpcd();
    }

    // samba-dcerpcd may have been started on demand for this configuration
    // and outlive smbd: end it by the pid in our own pid directory.
    void StopDcerpcd()
    {
        for (const char* name : {"samba-dcerpcd.pid", "rpcd_classic.pid"}) {
            const std::string t = ReadAll(root / "pid" / name);
            const long pid = std::atol(t.c_str());
            if (pid > 1)
                kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }

    void Setup()
    {
        if (geteuid() != 0) {
            skip = "needs root (smbd, smbstatus, useradd)";
            return;
        }
        for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbstatus", "/usr/bin/smbcontrol", "/usr/bin/smbclient",
                                 "/usr/bin/smbpasswd", "/usr/bin/setpriv"})
            if (!Have(tool)) {
                skip = std::string(tool) + " is not installed";
                return;
            }
        std::string t = (fs::temp_directory_path() / "vardolin-smbd-XXXXXX").string();
        if (!mkdtemp(t.data())) {
            skip = "no temporary folder";
            return;
        }
        root = t;
        for (const char* d : {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share", "vlog"})
            fs::create_directories(root / d);
        // Readable for the run as nobody; the share and the log folder writable.
        chmod(root.c_str(), 0755);
        chmod((root / "share").c_str(), 0777);
        chmod((root / "vlog").c_str(), 0777);
        port = FreePort();
        netbios = PortFree(139);
        WriteConfig();
        chmod(Conf().c_str(), 0644);
        for (int i = 1; i <= 3; ++i)
            std::ofstream(Share() / ("f" + std::to_string(i) + ".txt")) << "file " << i << "\n";
        for (const char* user : {"vardolin-t1", "vardolin-t2"}) {
            if (RunQuiet({"getent", "passwd", user}) != 0 &&
                RunQuiet({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user}) != 0) {
                skip = std::string("cannot add the user ") + user;
                return;
            }
            const std::string pw = std::string(kPassword) + "\n" + kPassword + "\n";
            if (RunQuiet({"smbpasswd", "-c", Conf().string(), "-s", "-a", user}, pw) != 0) {
                skip = std::string("smbpasswd failed for ") + user;
                return;
            }
        }
        if (!Start())
            skip = "smbd did not start: " + ReadAll(root / "log" / "smbd.out");
    }

    void Teardown()
    {
        Stop();
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};

Server* gServer = nullptr;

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

// An smbclient holding a session (and, on request, a file) open.
class Client {
public:
    Client(const std::string& tag, const std::string& share, const std::string& user, std::uint16_t port,
           const std::string& netbiosName = "")
        : out_(gServer->root / "log" / ("client-" + tag + ".out"))
    {
        // Unbuffered, so that its prompt and each "fnum" show as they happen.
        std::vector<std::string> argv = {"stdbuf", "-o0", "-e0", "smbclient", "//127.0.0.1/" + share, "-p", std::to_string(port),
                                         "-s", gServer->Conf().string()};
        if (user.empty()) {
            argv.push_back("-N");
        } else {
            argv.push_back("-U");
            argv.push_back(user + "%" + kPassword);
        }
        if (!netbiosName.empty()) {
            // The server's configuration turns NetBIOS off for nmbd; the
            // client needs it on to speak the session service on 139.
            argv.push_back("-n");
            argv.push_back(netbiosName);
            argv.push_back("--option=disable netbios=no");
        }
        child_ = std::make_unique<Child>(argv, out_);
    }
    bool Ready()
    {
        return Eventually([&] { return ReadAll(out_).find("Try \"help\"") != std::string::npos; }, 50, 100ms);
    }
    void Open(const std::string& file) { child_->Send("open " + file + "\n"); }
    void Close(int fnum) { child_->Send("close " + std::to_string(fnum) + "\n"); }
    bool Opened(int n)
    {
        return Eventually([&] {
            const std::string t = ReadAll(out_);
            int count = 0;
            for (auto p = t.find("fnum "); p != std::string::npos; p = t.find("fnum ", p + 1))
                ++count;
            return count >= n;
        }, 50, 100ms);
    }
    Child& Process() { return *child_; }

private:
    fs::path out_;
    std::unique_ptr<Child> child_;
};

class SambaServer : public ::testing::Test {
protected:
    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    fs::path logDir;

    void SetUp() override
    {
        if (!gServer || !gServer->skip.empty())
            GTEST_SKIP() << (gServer ? gServer->skip : "no server");
        setenv("VARDOLIN_SMB_CONF", gServer->Conf().c_str(), 1);
        logDir = gServer->root / "vlog" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(logDir);
        config::Settings() = config::TSettings{};
        config::Settings().LogPath = logDir.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles | config::LogDebug;
        config::Settings().WatchTcpIp = false;
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::ClearLogFileName();
        auto& e = engine::Engine();
        e.IsNT = true;
        e.Level10Fallback = false;
        e.ServerRunning = true;
        e.LiveSessions.reset();
        engine::LiveFiles() = std::make_unique<engine::TSgF>();
        engine::OpenFilesFilter().clear();
        if (!gServer->smbd)
            ASSERT_TRUE(gServer->Start());
    }
    void TearDown() override
    {
        engine::Engine().LiveSessions.reset();
        engine::LiveFiles().reset();
        log::ClearLogFileName();
        config::Settings() = config::TSettings{};
        unsetenv("VARDOLIN_SMB_CONF");
    }

    std::string Log() const { return log::LogFileName().empty() ? "" : ReadAll(logDir / log::LogFileName()); }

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
