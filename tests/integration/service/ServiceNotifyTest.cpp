// The service as systemd runs it (Type=notify with a watchdog): a datagram
// socket of the test's own stands for systemd's NOTIFY_SOCKET, and the
// service must say READY=1 only once its socket answers, WATCHDOG=1 as its
// polls end, RELOADING=1 then READY=1 around a SIGHUP, and STOPPING=1 at
// SIGTERM.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "integration/desktop/Desktop.h"
#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "support/TempFolder.h"

namespace desktop {
namespace {

class NotifySocket {
public:
    explicit NotifySocket(const fs::path& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof a.sun_path)
            return;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    // The next message, within timeoutMs.
    std::optional<std::string> Next(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buf, std::size_t(n));
    }
    // Reads messages until one holds `line` as one of its lines (bounded:
    // at most `count` messages or waits of timeoutMs); `seen` keeps them all.
    bool WaitFor(const std::string& line, std::string& seen, int count = 60, int timeoutMs = 1000)
    {
        for (int i = 0; i < count; ++i) {
            const auto m = Next(timeoutMs);
            if (!m)
                continue;
            seen += *m + "\n---\n";
            if (("\n" + *m + "\n").find("\n" + line + "\n") != std::string::npos)
                return true;
        }
        return false;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// A folder of the test's own, removed at its end.
struct TempDir {
    vardolin::testsupport::TempFolder folder{"vardolin-notify"};
    const fs::path& path = folder.Path();
};

TEST(ServiceNotify, ReadyOnceItsSocketAnswersWatchdogFromItsPollsReloadAndStop)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000001\r\n";
    NotifySocket systemd(dir.path / "notify.sock");
    ASSERT_TRUE(systemd.Ok());
    const std::string socket = (dir.path / "vardolin.sock").string();
    Child service({VARDOLIN_EXE, "--service"},
                  {{"VARDOLIN_SERVICE_SOCKET", socket},
                   {"VARDOLIN_REGISTRY", (dir.path / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"VARDOLIN_HISTORY", (dir.path / "history.sqlite").string()},
                   {"NOTIFY_SOCKET", (dir.path / "notify.sock").string()},
                   // The unit's WatchdogSec=60s; WATCHDOG_PID is left unset,
                   // which sd_watchdog_enabled takes as "this process".
                   {"WATCHDOG_USEC", "60000000"},
                   {"QT_QPA_PLATFORM", ""}},
                  dir.path / "service.out");

    std::string seen;
    ASSERT_TRUE(systemd.WaitFor("READY=1", seen)) << seen << ReadAll(dir.path / "service.out");
    // Ready means answering: the socket takes a hello at once.
    {
        vardolin::platform::LocalStream client;
        ASSERT_TRUE(client.Connect(socket, 2000));
        ASSERT_TRUE(client.SendAll(vardolin::service::HelloRequest(1), 2000));
        const auto answer = vardolin::service::ParseAnswer(client.ReadLine(4096, 10000).value_or(""));
        ASSERT_TRUE(answer && answer->access) << ReadAll(dir.path / "service.out");
    }
    // Each poll that ends feeds the watchdog (here the Samba side fails, as
    // there is no server; the poll still ends).
    ASSERT_TRUE(systemd.WaitFor("WATCHDOG=1", seen)) << seen;
    ASSERT_TRUE(systemd.WaitFor("WATCHDOG=1", seen)) << seen;

    service.Signal(SIGHUP);
    ASSERT_TRUE(systemd.WaitFor("RELOADING=1", seen)) << seen;
    ASSERT_TRUE(systemd.WaitFor("READY=1", seen)) << seen;

    service.Signal(SIGTERM);
    ASSERT_TRUE(systemd.WaitFor("STOPPING=1", seen)) << seen;
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir.path / "service.out");
}

}  // namespace
}  // namespace desktop
