// The service inside the sandbox its systemd unit gives it, made by hand
// (this machine's PID 1 is not systemd): bubblewrap with the unit's own
// capability bounding set, no new privileges, a read-only root with only
// the service's folders and the Samba server's writable, a private /tmp
// and /dev, and no /home. Against the private smbd it still reads the
// sessions, kicks one out and closes a TCP connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "integration/desktop/Desktop.h"
#include "integration/samba/SambaHarness.h"
#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "support/TempFolder.h"
#include "SambaSuite.h"

namespace desktop {
namespace {

namespace st = vardolin::sambatest;

// The capabilities the unit keeps: its CapabilityBoundingSet= line.
std::vector<std::string> UnitCapabilities()
{
    std::ifstream unit(std::string(VARDOLIN_SOURCE_DIR) + "/src/service/systemd/vardolin.service.in");
    std::vector<std::string> caps;
    for (std::string line; std::getline(unit, line);)
        if (line.rfind("CapabilityBoundingSet=", 0) == 0) {
            std::istringstream words(line.substr(line.find('=') + 1));
            for (std::string cap; words >> cap;)
                caps.push_back(cap);
        }
    return caps;
}

// A loopback TCP connection of the test's own: its listener's side and the
// client's, each an open descriptor.
struct LoopbackPair {
    int listener = -1, client = -1, served = -1;
    sockaddr_in clientAddr{}, serverAddr{};
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&serverAddr), &len) != 0)
            return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&serverAddr), sizeof serverAddr) != 0)
            return;
        served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        len = sizeof clientAddr;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddr), &len);
    }
    ~LoopbackPair()
    {
        for (int fd : {listener, client, served})
            if (fd >= 0)
                ::close(fd);
    }
    bool Ok() const { return served >= 0; }
    // The client's side as the TCP table lists it, asked to be deleted.
    vardolin::platform::Connection ClientRow() const
    {
        vardolin::platform::Connection c;
        c.local = vardolin::platform::V4Endpoint(clientAddr.sin_addr.s_addr, ntohs(clientAddr.sin_port));
        c.remote = vardolin::platform::V4Endpoint(serverAddr.sin_addr.s_addr, ntohs(serverAddr.sin_port));
        return c;
    }
    // The client's side was reset: a read ends at once with an error or EOF.
    bool ClientReset() const
    {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return false;
        char c;
        return ::recv(client, &c, 1, MSG_DONTWAIT) <= 0;
    }
};

// A field of /proc/PID/status ("CapBnd", "NoNewPrivs"), "" when missing.
std::string StatusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::regex_replace(line.substr(name.size() + 1), std::regex("^\\s+|\\s+$"), "");
    return {};
}

// The program running under bubblewrap: the descendant of `top` whose
// executable it is (bubblewrap runs it as a child of its own), or 0.
pid_t RunningProgram(pid_t top, const fs::path& exe)
{
    std::vector<pid_t> todo{top};
    for (std::size_t i = 0; i < todo.size() && i < 64; ++i) {
        std::error_code ec;
        if (fs::equivalent(fs::read_symlink("/proc/" + std::to_string(todo[i]) + "/exe", ec), exe, ec))
            return todo[i];
        std::ifstream children("/proc/" + std::to_string(todo[i]) + "/task/" + std::to_string(todo[i]) + "/children");
        for (pid_t c; children >> c;)
            todo.push_back(c);
    }
    return 0;
}

// The capability bit of a name, as <linux/capability.h> numbers them.
int CapabilityBit(const std::string& name)
{
    static const std::map<std::string, int> bits = {
        {"CAP_CHOWN", 0}, {"CAP_DAC_OVERRIDE", 1}, {"CAP_DAC_READ_SEARCH", 2}, {"CAP_FOWNER", 3},
        {"CAP_KILL", 5},  {"CAP_NET_ADMIN", 12},   {"CAP_SYS_PTRACE", 19}};
    const auto it = bits.find(name);
    return it == bits.end() ? -1 : it->second;
}

class ServiceSandboxTest : public SambaSuite {
protected:
    fs::path dir;

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        if (access("/usr/bin/bwrap", X_OK) != 0)
            GTEST_SKIP() << "needs bubblewrap (scripts/install-deps.sh)";
        ASSERT_TRUE(setupProblem.empty()) << setupProblem;
        std::string t = (fs::temp_directory_path() / "vardolin-sandbox-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        fs::create_directories(dir / "logs");
        std::ofstream(dir / "service.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir / "logs").string()
            << "/\"\r\n\"LogLevel\"=dword:00000007\r\n\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000001\r\n";
    }
    void TearDown() override { vardolin::testsupport::RemoveTestFolder(dir, HasFailure()); }

    std::vector<std::string> Sandboxed(const std::vector<std::string>& argv) const
    {
        std::vector<std::string> v = {"/usr/bin/bwrap", "--die-with-parent",
                                      // ProtectSystem=strict, ProtectHome, PrivateTmp, PrivateDevices
                                      "--ro-bind", "/", "/", "--tmpfs", "/home", "--tmpfs", "/root", "--tmpfs", "/tmp",
                                      "--dev", "/dev", "--proc", "/proc",
                                      // ReadWritePaths: its own folders, and the Samba server's
                                      "--bind", dir.string(), dir.string(), "--bind", server.root.string(),
                                      server.root.string(),
                                      // CapabilityBoundingSet (bubblewrap always sets no new privileges)
                                      "--cap-drop", "ALL"};
        for (const auto& cap : UnitCapabilities()) {
            v.push_back("--cap-add");
            v.push_back(cap);
        }
        v.push_back("--");
        v.insert(v.end(), argv.begin(), argv.end());
        return v;
    }

    std::optional<vardolin::service::Answer> Ask(const std::string& request, int timeoutMs = 20000) const
    {
        vardolin::platform::LocalStream client;
        if (!client.Connect((dir / "vardolin.sock").string(), 2000) || !client.SendAll(request, 2000))
            return std::nullopt;
        return vardolin::service::ParseAnswer(
            client.ReadLine(vardolin::service::kMaxAnswerBytes, timeoutMs).value_or(""));
    }
};

TEST_F(ServiceSandboxTest, UnderTheUnitsRestrictionsItReadsKicksAndCloses)
{
    const auto caps = UnitCapabilities();
    ASSERT_FALSE(caps.empty()) << "the unit names no capabilities";
    st::Client client("sandboxed", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client.Ready());

    const fs::path out = dir / "service.out";
    Child service(Sandboxed({VARDOLIN_EXE, "--service"}),
                  {{"VARDOLIN_SERVICE_SOCKET", (dir / "vardolin.sock").string()},
                   {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", server.Conf().string()},
                   {"VARDOLIN_HISTORY", (dir / "history.sqlite").string()},
                   {"QT_QPA_PLATFORM", ""}},
                  out);
    ASSERT_TRUE(Eventually([&] { return ReadAll(out).find("The monitor service started") != std::string::npos; }, 100))
        << ReadAll(out);
    // It is confined: no new privileges, and the unit's capabilities only
    // (bubblewrap run by root leaves the bounding set as it is, but gives
    // the program only these, and root's rule that an exec regains all
    // capabilities is off under it).
    const pid_t pid = RunningProgram(service.Pid(), VARDOLIN_EXE);
    ASSERT_GT(pid, 0);
    {
        EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "1");
        unsigned long long want = 0;
        for (const auto& cap : caps) {
            ASSERT_GE(CapabilityBit(cap), 0) << cap << " is not in the test's table";
            want |= 1ull << CapabilityBit(cap);
        }
        for (const char* set : {"CapPrm", "CapEff"}) {
            const std::string held = StatusField(pid, set);
            ASSERT_FALSE(held.empty()) << set;
            EXPECT_EQ(std::stoull(held, nullptr, 16), want) << set << " " << held;
        }
        const auto hello = Ask(vardolin::service::HelloRequest(1));
        ASSERT_TRUE(hello && hello->access) << ReadAll(out);
        EXPECT_EQ(*hello->access, vardolin::service::Access::Full);
    }

    // The session, read by smbstatus inside the sandbox.
    std::string computer;
    ASSERT_TRUE(Eventually(
        [&] {
            const auto a = Ask(vardolin::service::ReadingRequest(2));
            if (!a || !a->reading)
                return false;
            for (const auto& s : a->reading->sessions)
                if (s.user == "vardolin-t1")
                    computer = s.shownName;
            return !computer.empty();
        },
        100))
        << ReadAll(out);

    // Its kick, by smbcontrol inside the sandbox, ends the client for real.
    const auto kicked = Ask(vardolin::service::SessionDelRequest(3, "\\\\" + computer));
    ASSERT_TRUE(kicked && kicked->code) << ReadAll(out);
    EXPECT_EQ(*kicked->code, 0u) << kicked->diag << "\n" << ReadAll(out);
    EXPECT_TRUE(client.Process().WaitExit(10000ms)) << "smbclient still runs after the kick";

    // A TCP connection closed with the one capability it needs for it.
    LoopbackPair pair;
    ASSERT_TRUE(pair.Ok());
    const auto closed = Ask(vardolin::service::TcpDelRequest(4, pair.ClientRow()));
    ASSERT_TRUE(closed && closed->code) << ReadAll(out);
    EXPECT_EQ(*closed->code, 0u) << ReadAll(out);
    EXPECT_TRUE(pair.ClientReset());

    // Its stop, as systemd's SIGTERM, goes to the program itself (bubblewrap
    // passes no signal on) and bubblewrap ends with its status.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(out);
    // It wrote its log where it may.
    std::string logged;
    for (const auto& e : fs::directory_iterator(dir / "logs"))
        logged += ReadAll(e.path());
    EXPECT_TRUE(std::regex_search(logged, std::regex(" Arrived +- [^\r\n]*vardolin-t1"))) << logged;
}

}  // namespace
}  // namespace desktop
