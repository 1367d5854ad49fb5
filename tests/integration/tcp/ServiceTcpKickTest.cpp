// The TCP close through the real service socket: the service closes a
// connection only while the kernel's table holds it, exactly as asked, and
// answers what the close really gave.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Loopback.h"
#include "platform/TcpTable.h"
#include "platform/Win32Errors.h"
#include "platform/linux/SockDiag.h"
#include "platform/LocalSocket.h"
#include "platform/AddressText.h"
#include "service/Protocol.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
namespace vp = vardolin::platform;
namespace vs = vardolin::service;
using namespace std::chrono_literals;

namespace {

// A folder of the test's own, removed at its end.
struct TempDir {
    vardolin::testsupport::TempFolder folder{"vardolin-svctcp"};
    const fs::path& path = folder.Path();
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

vp::Connection CloseOf(const char* local, std::uint16_t localPort, const char* remote, std::uint16_t remotePort)
{
    vp::Connection c;
    c.local = vp::V4Endpoint(vp::inet_addr(local), localPort);
    c.remote = vp::V4Endpoint(vp::inet_addr(remote), remotePort);
    return c;
}

}  // namespace

TEST(ServiceTcpKick, ClosesOnlyWhatTheTableHoldsAndAnswersTheRealResult)
{
    if (geteuid() != 0 || !tcptest::CanDestroySockets())
        GTEST_SKIP() << "needs root with CAP_NET_ADMIN in a network namespace of the test's own";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"LogLevel\"=dword:00000000\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    const std::string socket = (dir.path / "vardolin.sock").string();
    vardolin::testsupport::ChildOptions options;
    options.env = {{"VARDOLIN_SERVICE_SOCKET", socket},
                   {"VARDOLIN_REGISTRY", (dir.path / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"QT_QPA_PLATFORM", ""}};
    options.dieWithParent = true;
    vardolin::testsupport::Child service({VARDOLIN_EXE, "--service"}, dir.path / "service.out", options);
    vp::LocalStream client;
    ASSERT_TRUE(tcptest::Eventually([&] { return fs::exists(socket) && client.Connect(socket, 2000); }))
        << ReadAll(dir.path / "service.out");
    std::int64_t id = 0;
    const auto ask = [&](const vp::Connection& row) -> std::optional<std::uint32_t> {
        if (!client.SendAll(vs::TcpDelRequest(++id, row), 5000))
            return std::nullopt;
        const auto answer = vs::ParseAnswer(client.ReadLine(65536, 20000).value_or(""));
        return answer && answer->id == id ? answer->code : std::nullopt;
    };

    tcptest::Fd listener = tcptest::Listen("127.0.0.1", 0);
    ASSERT_GE(listener.get(), 0);
    const std::uint16_t port = tcptest::LocalPort(listener.get());
    tcptest::Fd a = tcptest::Connect("127.0.0.2", 0, "127.0.0.1", port);
    tcptest::Fd b = tcptest::Connect("127.0.0.3", 0, "127.0.0.1", port);
    ASSERT_GE(a.get(), 0);
    ASSERT_GE(b.get(), 0);
    tcptest::Fd aServer = tcptest::Accept(listener), bServer = tcptest::Accept(listener);
    const std::uint16_t aPort = tcptest::LocalPort(a.get()), bPort = tcptest::LocalPort(b.get());

    // Rows the table does not hold: a port beside, the two ends swapped to
    // another client, the listener's own address with no partner. None of
    // them closes anything.
    for (const vp::Connection& row :
         {CloseOf("127.0.0.1", port, "127.0.0.2", std::uint16_t(aPort + 1)),
          CloseOf("127.0.0.1", port, "127.0.0.3", aPort), CloseOf("127.0.0.1", port, "0.0.0.0", 0)})
        EXPECT_EQ(ask(row), vp::ERROR_NOT_FOUND) << vp::inet_ntoa(row.remote.V4()) << ":" << row.remote.port;
    EXPECT_TRUE(tcptest::StillOpen(a));
    EXPECT_TRUE(tcptest::StillOpen(b));

    // The loopback connection as a window lists it (the server's end): it
    // closes, and the answer says so.
    EXPECT_EQ(ask(CloseOf("127.0.0.1", port, "127.0.0.2", aPort)), vp::NO_ERROR);
    EXPECT_EQ(tcptest::ReadError(a), ECONNRESET);
    EXPECT_TRUE(tcptest::StillOpen(b));
    // Gone now: a second close finds nothing.
    EXPECT_EQ(ask(CloseOf("127.0.0.1", port, "127.0.0.2", aPort)), vp::ERROR_NOT_FOUND);
    // The client's own end of the other one, as the other side of loopback.
    EXPECT_EQ(ask(CloseOf("127.0.0.3", bPort, "127.0.0.1", port)), vp::NO_ERROR);
    EXPECT_EQ(tcptest::ReadError(bServer), ECONNRESET);

    // Both ends on one address, the window's row of either end.
    for (bool serverEnd : {true, false}) {
        tcptest::Fd c = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", port);
        ASSERT_GE(c.get(), 0);
        tcptest::Fd cServer = tcptest::Accept(listener);
        const std::uint16_t cPort = tcptest::LocalPort(c.get());
        const auto row = serverEnd ? CloseOf("127.0.0.1", port, "127.0.0.1", cPort)
                                   : CloseOf("127.0.0.1", cPort, "127.0.0.1", port);
        EXPECT_EQ(ask(row), vp::NO_ERROR) << (serverEnd ? "server end" : "client end");
        EXPECT_EQ(tcptest::ReadError(serverEnd ? c : cServer), ECONNRESET);
    }

    // A dual-stack listener: its connections are IPv6 sockets with mapped
    // IPv4 addresses, listed and closed as IPv4.
    tcptest::Fd dual = tcptest::Listen("::", 0, true, true);
    ASSERT_GE(dual.get(), 0);
    const std::uint16_t dualPort = tcptest::LocalPort(dual.get());
    for (bool serverEnd : {true, false}) {
        tcptest::Fd c = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", dualPort);
        ASSERT_GE(c.get(), 0);
        tcptest::Fd cServer = tcptest::Accept(dual);
        const std::uint16_t cPort = tcptest::LocalPort(c.get());
        const auto row = serverEnd ? CloseOf("127.0.0.1", dualPort, "127.0.0.1", cPort)
                                   : CloseOf("127.0.0.1", cPort, "127.0.0.1", dualPort);
        EXPECT_EQ(ask(row), vp::NO_ERROR) << (serverEnd ? "dual-stack server end" : "dual-stack client end");
        EXPECT_EQ(tcptest::ReadError(serverEnd ? c : cServer), ECONNRESET);
    }

    // What is left of a connection closed in order (the end that closed
    // first waits in TIME_WAIT) is no connection: nothing to close, and the
    // answer says so (a kernel that cannot end such a remnant would
    // otherwise have it answered as a close that did not complete).
    {
        tcptest::Fd c = tcptest::Connect("127.0.0.2", 0, "127.0.0.1", port);
        ASSERT_GE(c.get(), 0);
        tcptest::Fd cServer = tcptest::Accept(listener);
        const std::uint16_t cPort = tcptest::LocalPort(c.get());
        c.Reset();
        EXPECT_EQ(tcptest::ReadError(cServer), 0);
        cServer.Reset();
        const auto answer = ask(CloseOf("127.0.0.2", cPort, "127.0.0.1", port));
        EXPECT_EQ(answer, vp::ERROR_NOT_FOUND);
        // The remnant is ended here, so that the tests after this one find
        // the table as they left it.
        vp::sockdiag::SockDiag diag;
        std::vector<vp::sockdiag::DiagSocket> sockets;
        ASSERT_EQ(diag.Dump(AF_INET, sockets), 0);
        for (const vp::sockdiag::DiagSocket& s : sockets)
            if (s.sport[0] * 256 + s.sport[1] == cPort && s.dport[0] * 256 + s.dport[1] == port) {
                EXPECT_EQ(diag.Destroy(s), 0);
            }
    }

    service.Signal(SIGTERM);
    EXPECT_TRUE(service.WaitExit(10000ms));
}
