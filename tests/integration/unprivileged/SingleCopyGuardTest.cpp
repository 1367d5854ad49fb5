// The real program started by root without a usable XDG_RUNTIME_DIR, so its
// single-copy socket goes below the temporary folder, a shared one with the
// sticky bit as /tmp is. Another user (nobody) plants what it can at the
// socket's name first: a link to a root service's socket, a folder of its
// own with a listening socket inside. Root's copy still starts and sends them
// nothing. Left alone, a second start still hands its parameters over and
// ends with 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/Child.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardolin::testsupport::Child;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
}

sockaddr_un Address(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

int Listen(const std::string& path)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = Address(path);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0)
        return -1;
    return s;
}

// Connections waiting on a listening socket, taken without blocking.
int Accepted(int listener)
{
    int n = 0;
    for (pollfd p{listener, POLLIN, 0}; poll(&p, 1, 0) == 1; ++n)
        close(accept(listener, nullptr, nullptr));
    return n;
}

}  // namespace

// The other user's listener, run as nobody by the test below: it makes the
// folder it is given (open to all) and listens at the socket path, reports
// each connection, and ends when its input closes.
TEST(UnprivilegedChild, ListensAtAPlantedName)
{
    const char* socketPath = std::getenv("VARDOLIN_PLANT_SOCKET");
    if (!socketPath)
        GTEST_SKIP() << "runs only as the child of SingleCopyGuard.*";
    ASSERT_NE(geteuid(), 0u);
    if (const char* folder = std::getenv("VARDOLIN_PLANT_FOLDER")) {
        ASSERT_EQ(mkdir(folder, 0777), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(folder, 0777), 0);
    }
    const int s = Listen(socketPath);
    ASSERT_GE(s, 0) << std::strerror(errno);
    chmod(socketPath, 0777);
    std::printf("listening\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{s, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(p, 2, 1000) < 0)
            break;
        if (p[1].revents != 0)
            break;  // input closed: the test is done
        if (p[0].revents & POLLIN) {
            close(accept(s, nullptr, nullptr));
            std::printf("connection\n");
            std::fflush(stdout);
        }
    }
    close(s);
}

class SingleCopyGuard : public ::testing::Test {
protected:
    fs::path base, tmp;
    std::string xdg;  // the XDG_RUNTIME_DIR the program gets; "" is none

    void SetUp() override
    {
        if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root and setpriv to act as another user";
        std::string t = (fs::temp_directory_path() / "vardolin-guard-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        base = t;
        ASSERT_EQ(chmod(base.c_str(), 0755), 0);
        tmp = base / "tmp";
        fs::create_directories(tmp);
        ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
        fs::create_directories(base / "logs");
        std::ofstream(base / "registry.reg", std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                                  "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
                                                                  "\"LogPath\"=\""
                                                               << (base / "logs").string()
                                                               << "/\"\r\n"
                                                                  "\"LogLevel\"=dword:00000001\r\n"
                                                                  "\"LogPurge\"=dword:00000000\r\n"
                                                                  "\"ReadTimer\"=dword:0000003c\r\n"
                                                                  "\"WatchTcpIp\"=dword:00000000\r\n";
    }

    void TearDown() override { vardolin::testsupport::RemoveTestFolder(base, HasFailure()); }

    std::unique_ptr<Child> AsNobody(std::vector<std::string> argv, const std::string& out,
                                    std::map<std::string, std::string> env = {})
    {
        argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        return std::make_unique<Child>(argv, base / out, vardolin::testsupport::ChildOptions{env, false, true});
    }

    // A stranger's listener at socketPath, inside folder when it is given
    // (made by the stranger); up once it says so.
    std::unique_ptr<Child> Stranger(const std::string& socketPath, const std::string& folder, const std::string& out)
    {
        std::map<std::string, std::string> env{{"VARDOLIN_PLANT_SOCKET", socketPath}};
        if (!folder.empty())
            env["VARDOLIN_PLANT_FOLDER"] = folder;
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        auto c = AsNobody({self, "--gtest_filter=UnprivilegedChild.ListensAtAPlantedName"}, out, env);
        EXPECT_TRUE(Eventually([&] { return ReadAll(base / out).find("listening") != std::string::npos; }, 20s))
            << ReadAll(base / out);
        return c;
    }

    std::unique_ptr<Child> Vardolin(const std::vector<std::string>& args, const std::string& out)
    {
        std::vector<std::string> argv{VARDOLIN_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(
            argv, base / out,
            vardolin::testsupport::ChildOptions{{{"XDG_RUNTIME_DIR", xdg},
                                                 {"TMPDIR", tmp.string()},
                                                 {"QT_QPA_PLATFORM", "offscreen"},
                                                 {"VARDOLIN_REGISTRY", (base / "registry.reg").string()},
                                                 {"VARDOLIN_AUTOSTART_DIR", (base / "autostart").string()},
                                                 {"VARDOLIN_SMB_CONF", (base / "no-smb.conf").string()},
                                                 {"LC_ALL", "C"}},
                                                false,
                                                true});
    }

    // The copy has got past the guard: it has opened its log file and
    // written its first line. Only then is "it runs" a fact, not a guess.
    bool Runs(Child& v, const std::string& out)
    {
        const bool logged = Eventually(
            [&] {
                if (!v.Running())
                    return true;
                for (const auto& e : fs::directory_iterator(base / "logs"))
                    if (e.path().filename().string().rfind("Vardolin ", 0) == 0 && fs::file_size(e.path()) > 0)
                        return true;
                return false;
            },
            30s);
        EXPECT_TRUE(logged) << ReadAll(base / out);
        EXPECT_TRUE(v.Running()) << "ended with " << v.ExitCode() << ": " << ReadAll(base / out);
        return logged && v.Running();
    }
};

TEST_F(SingleCopyGuard, ALinkPlantedAtTheNameDoesNotSendRootsCopyAway)
{
    // A service of root's that accepts anyone, as many do; a link to its
    // socket at the name root's copy would use.
    const int service = Listen((base / "service.sock").string());
    ASSERT_GE(service, 0) << std::strerror(errno);
    const fs::path name = tmp / "vardolin-0";
    auto ln = AsNobody({"ln", "-s", (base / "service.sock").string(), name.string()}, "ln.out");
    ASSERT_TRUE(ln->WaitExit(10s));
    ASSERT_EQ(ln->ExitCode(), 0) << ReadAll(base / "ln.out");
    ASSERT_TRUE(fs::is_symlink(name));

    auto v = Vardolin({"/x", "report.txt"}, "vardolin.out");
    EXPECT_TRUE(Runs(*v, "vardolin.out"));
    EXPECT_EQ(Accepted(service), 0) << "root's copy followed the link to the service";
    EXPECT_TRUE(fs::is_symlink(name)) << "the link was replaced";
    EXPECT_NE(ReadAll(base / "vardolin.out").find("running without the single-copy guard"), std::string::npos)
        << ReadAll(base / "vardolin.out");
    v->Stop();
    close(service);
}

TEST_F(SingleCopyGuard, AStrangersFolderAndListenerAtTheNameDoNotSendRootsCopyAway)
{
    // nobody's own runtime folder as XDG_RUNTIME_DIR (left over in root's
    // environment from a user session) counts as none; nobody's folder at the
    // name in the temporary folder is not root's either. Both hold a
    // listener of nobody's at the socket's name.
    const fs::path runtime = base / "nobody-run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    auto inRuntime = Stranger((runtime / "vardolin-0").string(), "", "stranger1.out");
    const fs::path folder = tmp / "vardolin-0";
    auto inTmp = Stranger((folder / "vardolin-0").string(), folder.string(), "stranger2.out");
    xdg = runtime.string();

    auto v = Vardolin({"/x", "report.txt"}, "vardolin.out");
    EXPECT_TRUE(Runs(*v, "vardolin.out"));
    v->Stop();
    inRuntime->Stop();
    inTmp->Stop();
    EXPECT_EQ(ReadAll(base / "stranger1.out").find("connection"), std::string::npos) << ReadAll(base / "stranger1.out");
    EXPECT_EQ(ReadAll(base / "stranger2.out").find("connection"), std::string::npos) << ReadAll(base / "stranger2.out");
}

TEST_F(SingleCopyGuard, LeftAloneASecondStartStillHandsOverAndEnds)
{
    auto first = Vardolin({}, "first.out");
    ASSERT_TRUE(Runs(*first, "first.out"));
    struct stat st {};
    ASSERT_EQ(lstat((tmp / "vardolin-0").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(fs::is_socket(tmp / "vardolin-0" / "vardolin-0"));

    auto second = Vardolin({"/x", "report.txt"}, "second.out");
    ASSERT_TRUE(second->WaitExit(20s)) << ReadAll(base / "second.out");
    EXPECT_EQ(second->ExitCode(), 0) << ReadAll(base / "second.out");
    EXPECT_TRUE(first->Running());
    first->Stop();
}
