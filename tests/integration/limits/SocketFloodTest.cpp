// The real service on its real socket, flooded by a user outside its group:
// every connection the user may hold sends requests and never reads the
// answers. The service stops reading each once its answers wait, so what
// the user can push is what the kernel buffers; its memory stays bounded;
// a member's hello is answered meanwhile; and the connections that take
// no answer are closed after a while.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/Protocol.h"
#include "support/Child.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardolin::testsupport::Child;

constexpr const char* kGroup = "vardolin-tg";
constexpr const char* kMember = "vardolin-tm";
constexpr const char* kOther = "vardolin-tn";
// As many connections as the service lets one user hold.
constexpr int kFloodConnections = 64;
// What one flooding connection sends at most: far more than the kernel
// buffers between it and a service that has stopped reading it.
constexpr std::size_t kFloodCap = 4 * 1024 * 1024;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Eventually(const std::function<bool()>& pred, int count, std::chrono::milliseconds pause = 100ms)
{
    for (int i = 0; i < count; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

int ConnectTo(const std::string& path, bool nonBlocking)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A process's resident memory in KiB, -1 once it is gone.
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int Descriptors(pid_t pid)
{
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// Only what the users of this test need: the existing ones are left as they
// are when already right, so that runs side by side do not edit the
// machine's user files at once.
std::string TestUsersReady()
{
    const auto member = [](const char* user) {
        const group* g = getgrnam(kGroup);
        for (char** m = g != nullptr ? g->gr_mem : nullptr; m != nullptr && *m != nullptr; ++m)
            if (std::string(*m) == user)
                return true;
        return false;
    };
    if (getgrnam(kGroup) != nullptr && getpwnam(kMember) != nullptr && getpwnam(kOther) != nullptr &&
        member(kMember) && !member(kOther))
        return {};
    const auto run = [](std::vector<std::string> argv) {
        Child c(argv, "/dev/null");
        return c.WaitExit(60s) && c.ExitCode() == 0;
    };
    if (getgrnam(kGroup) == nullptr && !run({"groupadd", "-f", kGroup}))
        return "groupadd failed";
    for (const char* user : {kMember, kOther})
        if (getpwnam(user) == nullptr && !run({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user}))
            return std::string("useradd ") + user + " failed";
    if (!member(kMember) && !run({"usermod", "-a", "-G", kGroup, kMember}))
        return "usermod failed";
    if (member(kOther))
        run({"gpasswd", "-d", kOther, kGroup});
    return {};
}

// The part that runs as one of the test users (the parent starts it with
// setpriv): "flood" or "hello", at the socket the parent names.
TEST(SocketFloodChild, Role)
{
    const char* role = std::getenv("VARDOLIN_FLOOD_ROLE");
    const char* path = std::getenv("VARDOLIN_FLOOD_SOCKET");
    if (role == nullptr || path == nullptr)
        GTEST_SKIP() << "runs only as the child of SocketFlood.ANonMemberFloodCostsBoundedMemoryAndAMemberIsAnswered";
    ASSERT_NE(geteuid(), 0u);
    if (std::string(role) == "hello") {
        const int fd = ConnectTo(path, false);
        ASSERT_GE(fd, 0);
        const std::string hello = vardolin::service::HelloRequest(1);
        ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
        // Generous: the answer is due at once, the machine may be loaded.
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; answer.find('\n') == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(n));
        close(fd);
        EXPECT_NE(answer.find("\"access\":\"full\""), std::string::npos) << answer;
        return;
    }
    // Every connection sends hellos until the service takes no more.
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += vardolin::service::HelloRequest(i);
    std::vector<int> fds;
    for (int c = 0; c < kFloodConnections; ++c) {
        const int fd = ConnectTo(path, true);
        ASSERT_GE(fd, 0) << "connection " << c;
        fds.push_back(fd);
    }
    // All of them at once, until for a second none takes anything more (or
    // one has taken the cap). A connection the service ends is done.
    std::vector<std::size_t> sent(fds.size(), 0);
    std::vector<bool> ended(fds.size(), false);
    for (int idle = 0; idle < 10 && *std::max_element(sent.begin(), sent.end()) < kFloodCap;) {
        bool took = false;
        std::vector<pollfd> waiting;
        for (std::size_t c = 0; c < fds.size(); ++c) {
            if (ended[c])
                continue;
            const ssize_t n = send(fds[c], lines.data(), lines.size(), MSG_NOSIGNAL);
            if (n > 0) {
                sent[c] += std::size_t(n);
                took = true;
            } else if (n < 0 && errno == EAGAIN) {
                waiting.push_back({fds[c], POLLOUT, 0});
            } else {
                ended[c] = true;
            }
        }
        if (took) {
            idle = 0;
        } else if (waiting.empty() || poll(waiting.data(), waiting.size(), 100) == 0) {
            ++idle;
        }
    }
    const std::size_t most = *std::max_element(sent.begin(), sent.end());
    const auto endedNow = std::count(ended.begin(), ended.end(), true);
    std::cout << "most " << most << "\nended " << endedNow << "\nflooding" << std::endl;
    // The connections stay as they are, unread, until the parent is done.
    char c;
    while (read(0, &c, 1) > 0) {
    }
    for (const int fd : fds)
        close(fd);
}

TEST(SocketFlood, ANonMemberFloodCostsBoundedMemoryAndAMemberIsAnswered)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    ASSERT_EQ(TestUsersReady(), "");
    const passwd* pw = getpwnam(kMember);
    ASSERT_NE(pw, nullptr);
    const gid_t memberGid = pw->pw_gid;
    pw = getpwnam(kOther);
    ASSERT_NE(pw, nullptr);
    const gid_t otherGid = pw->pw_gid;

    std::string t = (fs::temp_directory_path() / "vardolin-flood-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    const fs::path dir = t;
    chmod(dir.c_str(), 0755);
    std::ofstream(dir / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n"
           "\"ServiceGroup\"=\""
        << kGroup << "\"\r\n";
    const std::string socket = (dir / "vardolin.sock").string();
    Child service({VARDOLIN_EXE, "--service"}, dir / "service.out",
                  {{{"VARDOLIN_SERVICE_SOCKET", socket},
                    {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                    {"VARDOLIN_SMB_CONF", (dir / "none.conf").string()},
                    {"VARDOLIN_HISTORY", (dir / "history.sqlite").string()},
                    {"QT_QPA_PLATFORM", ""}},
                   false,
                   true});
    ASSERT_TRUE(Eventually([&] { return ReadAll(dir / "service.out").find("service started") != std::string::npos; },
                           300))
        << ReadAll(dir / "service.out");
    const long rssBefore = ResidentKiB(service.Pid());
    const int descriptorsBefore = Descriptors(service.Pid());
    ASSERT_LT(descriptorsBefore + 4, kFloodConnections);
    ASSERT_GT(rssBefore, 0);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto as = [&](const char* user, gid_t gid, const char* role, const fs::path& out) {
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::string(user), "--regid=" + std::to_string(gid),
                                     "--init-groups", self, "--gtest_filter=SocketFloodChild.*"},
            out,
            vardolin::testsupport::ChildOptions{
                {{"VARDOLIN_FLOOD_ROLE", role}, {"VARDOLIN_FLOOD_SOCKET", socket}}, false, true});
    };
    auto flood = as(kOther, otherGid, "flood", dir / "flood.out");
    ASSERT_TRUE(Eventually([&] { return ReadAll(dir / "flood.out").find("flooding") != std::string::npos || !flood->Running(); },
                           1200))
        << ReadAll(dir / "flood.out");
    const std::string floodOut = ReadAll(dir / "flood.out");
    const auto at = floodOut.find("most ");
    ASSERT_NE(at, std::string::npos) << floodOut;
    // What the kernel buffers between the two ends and one request's worth
    // the service holds, never the whole flood.
    EXPECT_LT(std::stoul(floodOut.substr(at + 5)), kFloodCap / 4) << floodOut;
    // Not by closing them: a connection whose answers wait is held, only
    // not read, until it has taken none for a while.
    EXPECT_NE(floodOut.find("ended 0\n"), std::string::npos) << floodOut;
    EXPECT_LT(ResidentKiB(service.Pid()) - rssBefore, 64 * 1024) << "KiB the service grew";

    // A member is answered while all of that waits.
    auto hello = as(kMember, memberGid, "hello", dir / "hello.out");
    ASSERT_TRUE(hello->WaitExit(60s));
    EXPECT_EQ(hello->ExitCode(), 0) << ReadAll(dir / "hello.out");

    // Connections that take none of their answers are closed, though their
    // client keeps them open (a few descriptors the service opens on its
    // own meanwhile aside).
    EXPECT_TRUE(Eventually([&] { return Descriptors(service.Pid()) <= descriptorsBefore + 4; }, 600))
        << Descriptors(service.Pid()) << " descriptors, " << descriptorsBefore << " before the flood";
    EXPECT_TRUE(flood->Running());
    EXPECT_LT(ResidentKiB(service.Pid()) - rssBefore, 64 * 1024) << "KiB the service grew";

    flood->CloseInput();
    EXPECT_TRUE(flood->WaitExit(30s));
    EXPECT_EQ(flood->ExitCode(), 0) << ReadAll(dir / "flood.out");
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(30s));
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir / "service.out");
    std::error_code ec;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ec);
}

}  // namespace
