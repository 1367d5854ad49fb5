#pragma once
// The real service on a socket in a test's own folder, and the machine's
// test users who talk to it: a member of the service's group and a user
// who is not. A test runs its clients as those users by starting this
// test program again under setpriv, with a role (see SocketChild.cpp).
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Sanitizer.h"
#include "support/Child.h"

namespace vardolin::sockettest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Child;

inline constexpr const char* kGroup = "vardolin-tg";
inline constexpr const char* kMember = "vardolin-tm";
inline constexpr const char* kOther = "vardolin-tn";
// As many connections as the service lets one user hold.
inline constexpr int kFloodConnections = 64;
// What one flooding connection sends at most: far more than the kernel
// buffers between it and a service that has stopped reading it.
inline constexpr std::size_t kFloodCap = 4 * 1024 * 1024;

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Eventually(const std::function<bool()>& pred, int count, std::chrono::milliseconds pause = 100ms)
{
    for (int i = 0; i < count; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

inline int ConnectTo(const std::string& path, bool nonBlocking)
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
inline long ResidentKiB(pid_t pid) { return testsupport::ResidentKiBOf(std::to_string(pid)); }

inline int Descriptors(pid_t pid)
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
inline std::string TestUsersReady()
{
    const auto member = [](const char* user) {
        const group* g = getgrnam(kGroup);
        for (char** m = g != nullptr ? g->gr_mem : nullptr; m != nullptr && *m != nullptr; ++m)
            if (std::string(*m) == user)
                return true;
        return false;
    };
    if (getgrnam(kGroup) != nullptr && getpwnam(kMember) != nullptr && getpwnam(kOther) != nullptr && member(kMember) &&
        !member(kOther))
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

// A folder of the test's own that the test users can reach, with the
// service's settings in it: English, a poll a second, TCP off, the test
// group as the service's group, and whatever else is given.
inline fs::path ServiceFolder(const std::string& moreSettings = {})
{
    std::string t = (fs::temp_directory_path() / "vardolin-socket-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr)
        return {};
    const fs::path dir = t;
    chmod(dir.c_str(), 0755);
    std::ofstream(dir / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n"
           "\"ServiceGroup\"=\""
        << kGroup << "\"\r\n"
        << moreSettings;
    return dir;
}

// The service on dir/vardolin.sock with dir's settings, its history store
// in dir, no Samba server; extra arguments after --service.
inline std::unique_ptr<Child> StartService(const fs::path& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {VARDOLIN_EXE, "--service"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(
        argv, dir / "service.out",
        testsupport::ChildOptions{{{"VARDOLIN_SERVICE_SOCKET", (dir / "vardolin.sock").string()},
                                   {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                                   {"VARDOLIN_SMB_CONF", (dir / "none.conf").string()},
                                   {"VARDOLIN_HISTORY", (dir / "history.sqlite").string()},
                                   // Its resident memory is bounded by tests: in a
                                   // sanitizer build what it frees must not wait
                                   // in a quarantine.
                                   {"ASAN_OPTIONS", testsupport::UnquarantinedAsanOptions()},
                                   {"QT_QPA_PLATFORM", ""}},
                                  false,
                                  true});
}

inline bool ServiceStarted(const fs::path& dir)
{
    return Eventually([&] { return ReadAll(dir / "service.out").find("service started") != std::string::npos; }, 300);
}

// This test program again as user (primary group gid), in the role given,
// at dir's socket; its output in dir/<role>.out.
inline std::unique_ptr<Child> AsUser(const char* user, gid_t gid, const std::string& role, const fs::path& dir,
                                     const std::map<std::string, std::string>& env = {})
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::map<std::string, std::string> all = env;
    all["VARDOLIN_SOCKET_ROLE"] = role;
    all["VARDOLIN_SOCKET_PATH"] = (dir / "vardolin.sock").string();
    return std::make_unique<Child>(std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::string(user),
                                                            "--regid=" + std::to_string(gid), "--init-groups", self,
                                                            "--gtest_filter=SocketChild.*"},
                                   dir / (role + ".out"), testsupport::ChildOptions{all, false, true});
}

}  // namespace vardolin::sockettest
