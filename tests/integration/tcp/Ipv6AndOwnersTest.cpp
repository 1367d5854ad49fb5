// IPv6 connections, the owning processes and the incoming-only mode on real
// loopback sockets (IPv4 and IPv6), in the test program's own network
// namespace: the rows one reading makes, the log lines of their arrival, the
// kick of an IPv6 connection, and the process column naming the test's own
// child.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Loopback.h"
#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Merge.h"
#include "engine/ProcessNames.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/AddressText.h"

namespace {

using tcptest::Fd;
namespace vp = vardolin::platform;
namespace config = vardolin::config;
namespace engine = vardolin::engine;
namespace fs = std::filesystem;

const std::string kSep = "»";

std::string OwnName()
{
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

class Ipv6AndOwners : public ::testing::Test {
protected:
    vardolin::fakes::FakeDialogs dialogs;
    vp::ScopedInstall<vp::Dialogs> dialogsGuard{dialogs};
    Fd listener4, listener6;
    std::string L4, L6;  // named "svc4" and "svc6" in the port table
    std::vector<std::string> ours;
    std::shared_ptr<engine::ProcessNames> names = std::make_shared<engine::ProcessNames>();

    void SetUp() override
    {
        config::Settings() = config::ProgramSettings{};
        config::Settings().SmartTcpIp = false;
        listener4 = tcptest::Listen("127.0.0.1", 0);
        listener6 = tcptest::Listen("::1", 0, true);
        ASSERT_GE(listener4.get(), 0);
        ASSERT_GE(listener6.get(), 0) << "no IPv6 loopback here";
        L4 = std::to_string(tcptest::LocalPort(listener4.get()));
        L6 = std::to_string(tcptest::LocalPort(listener6.get()));
        config::PortTable().Assign({{L4, "svc4", ""}, {L6, "svc6", ""}});
    }
    void TearDown() override
    {
        config::PortTable().Clear();
        config::ExceptionTable().Clear();
        config::Settings() = config::ProgramSettings{};
    }

    std::pair<Fd, Fd> Client(bool ipv6)
    {
        Fd c = ipv6 ? tcptest::Connect("::1", 0, "::1", tcptest::LocalPort(listener6.get()), true)
                    : tcptest::Connect("127.0.0.2", 0, "127.0.0.1", tcptest::LocalPort(listener4.get()));
        Fd s = tcptest::Accept(ipv6 ? listener6 : listener4);
        EXPECT_GE(c.get(), 0);
        EXPECT_GE(s.get(), 0);
        ours.push_back(std::to_string(tcptest::LocalPort(c.get())));
        return {std::move(c), std::move(s)};
    }

    bool Mine(const std::string& users) const
    {
        return std::any_of(ours.begin(), ours.end(), [&](const std::string& p) {
            for (const char* svc : {"svc4", "svc6"})
                if (users == p + kSep + svc || users == svc + kSep + p)
                    return true;
            return false;
        });
    }

    // One reading's rows as "computer | users | local key | process", in the
    // order the reading made them; outside a namespace of our own only the
    // test's connections.
    std::vector<std::string> Read(bool processes = false, engine::SessionTable* out = nullptr)
    {
        engine::TcpReadInputs in = engine::TcpReadInputs::Now();
        if (processes)
            in.processes = names;
        engine::SessionTable t;
        engine::ReadTcpTable(t, in);
        std::vector<std::string> rows;
        const bool all = tcptest::CurrentIsolation() != tcptest::Isolation::None;
        for (int i = 0; i < t.Count; ++i)
            if (all || Mine(t.Users[i]))
                rows.push_back(t.Computers[i] + " | " + t.Users[i] + " | " +
                               (t.Local6(i).empty() ? vp::inet_ntoa(t.Keys[i]) : t.Local6(i)) + " | " + t.Process(i));
        if (out)
            *out = std::move(t);
        return rows;
    }
};

// Both families in one reading: the IPv4 rows first, an IPv4 client of a
// dual-stack listener among them as IPv4, then the IPv6 rows with "::1".
TEST_F(Ipv6AndOwners, BothFamiliesInOneReadingIpv4First)
{
    auto [c4, s4] = Client(false);
    auto [c6, s6] = Client(true);
    Fd dual = tcptest::Listen("::", 0, true, true);
    ASSERT_GE(dual.get(), 0);
    const std::string D = std::to_string(tcptest::LocalPort(dual.get()));
    Fd cd = tcptest::Connect("127.0.0.3", 0, "127.0.0.1", tcptest::LocalPort(dual.get()));
    Fd sd = tcptest::Accept(dual);
    ASSERT_GE(sd.get(), 0);
    ours.push_back(std::to_string(tcptest::LocalPort(cd.get())));
    const std::string& P4 = ours[0];
    const std::string& P6 = ours[1];
    const std::string& PD = ours[2];
    config::PortTable().AddRow({D, "svc4", "the dual-stack listener, named as the IPv4 one"});

    const std::vector<std::string> rows = Read();
    std::vector<std::string> v4(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), 4));
    std::vector<std::string> v6(rows.begin() + std::min<std::size_t>(rows.size(), 4), rows.end());
    std::sort(v4.begin(), v4.end());
    std::vector<std::string> want4 = {
        "127.0.0.1 | svc4" + kSep + P4 + " | 127.0.0.2 | ",
        "127.0.0.2 | " + P4 + kSep + "svc4 | 127.0.0.1 | ",
        "127.0.0.1 | svc4" + kSep + PD + " | 127.0.0.3 | ",
        "127.0.0.3 | " + PD + kSep + "svc4 | 127.0.0.1 | ",
    };
    std::sort(want4.begin(), want4.end());
    EXPECT_EQ(v4, want4);
    // The IPv6 table's order: by local port, the listener's side (lower
    // port numbers are not promised, so both orders are checked by port).
    std::vector<std::string> want6 = {
        "::1 | svc6" + kSep + P6 + " | ::1 | ",
        "::1 | " + P6 + kSep + "svc6 | ::1 | ",
    };
    if (std::stoi(L6) < std::stoi(P6))
        std::swap(want6[0], want6[1]);
    EXPECT_EQ(v6, want6);
}

// The arrival lines of IPv6 rows are written as those of IPv4 rows; an
// exception-list entry in another form of the address makes them friends.
TEST_F(Ipv6AndOwners, Ipv6ArrivalsAreLoggedAndMatchTheExceptionListAsAddresses)
{
    std::string tmpl = (fs::temp_directory_path() / "vardolin-v6log-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    config::Settings().LogPath = dir.string() + "/";
    config::Settings().LogLevel = config::LogInOut;
    vardolin::log::ClearLogFileName();
    auto [c6, s6] = Client(true);
    const std::string& P6 = ours[0];

    engine::SessionTable live, fresh;
    Read(false, &fresh);
    engine::Merge(live, fresh, config::IsException, config::Settings().LogLevel,
                  [](int kind, const std::string& line, const engine::SessionTable&, int) {
                      vardolin::log::WriteLog(kind, line);
                  });
    std::string text;
    for (const auto& f : fs::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    EXPECT_NE(text.find("/::1/" + P6 + kSep + "svc6\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/::1/svc6" + kSep + P6 + "\r\n"), std::string::npos) << text;

    config::ExceptionTable().Assign({{"", "0:0:0:0:0:0:0:1"}});
    fresh.RefreshFriends(config::IsException);
    int friends = 0, v6rows = 0;
    for (int i = 0; i < fresh.Count; ++i)
        if (fresh.Computers[i] == "::1") {
            ++v6rows;
            friends += fresh.Friends[i];
        }
    EXPECT_EQ(v6rows, 2);
    EXPECT_EQ(friends, 2);
    vardolin::log::ClearLogFileName();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Incoming only: of the two ends of each loopback connection, the one on a
// listened port stays, in both families.
TEST_F(Ipv6AndOwners, IncomingOnlyKeepsTheEndsAtTheListeners)
{
    auto [c4, s4] = Client(false);
    auto [c6, s6] = Client(true);
    const std::string& P4 = ours[0];
    const std::string& P6 = ours[1];
    config::Settings().IncomingTcpIp = true;
    EXPECT_EQ(Read(), (std::vector<std::string>{
                          "127.0.0.2 | " + P4 + kSep + "svc4 | 127.0.0.1 | ",
                          "::1 | " + P6 + kSep + "svc6 | ::1 | ",
                      }));
    config::Settings().IncomingTcpIp = false;
    EXPECT_EQ(Read().size(), 4u);
}

// A kick of an IPv6 row closes that connection: the kicked socket's owner
// reads the abort, its partner the reset, and the rows leave.
TEST_F(Ipv6AndOwners, KickClosesAnIpv6ConnectionForReal)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    auto [client, server] = Client(true);
    const std::string P = ours[0];
    engine::SessionTable t;
    Read(false, &t);
    std::optional<vp::Connection> shown;
    for (int i = 0; i < t.Count; ++i)
        if (t.Computers[i] == "::1" && t.Users[i] == P + kSep + "svc6" && t.Local6(i) == "::1" && t.Connection(i))
            shown = *t.Connection(i);
    ASSERT_TRUE(shown) << "no row of the connection";
    EXPECT_EQ(engine::KickConnection(*shown), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(tcptest::ReadError(client), ECONNRESET);
    EXPECT_EQ(tcptest::ReadError(server), ECONNABORTED);
    EXPECT_TRUE(tcptest::Eventually([&] {
        const std::vector<std::string> rows = Read();
        return std::none_of(rows.begin(), rows.end(),
                            [&](const std::string& r) { return r.find(P) != std::string::npos; });
    }));

    // Gone already: the system's text for it, under the IPv6 call's name.
    EXPECT_EQ(engine::KickConnection(*shown), 1168);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Element not found!");
}

// The process column: the test's own child holds one end (under a name it
// gave itself), the test the other.
TEST_F(Ipv6AndOwners, TheProcessColumnNamesTheTestsOwnChild)
{
    const std::uint16_t port = tcptest::LocalPort(listener6.get());
    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        ::prctl(PR_SET_NAME, "vardolin-peer", 0, 0, 0);
        Fd c = tcptest::Connect("::1", 0, "::1", port, true);
        const std::uint16_t mine = c.get() >= 0 ? tcptest::LocalPort(c.get()) : 0;
        if (::write(ready[1], &mine, sizeof mine) != sizeof mine)
            ::_exit(1);
        pollfd p{hold[0], POLLIN, 0};
        ::poll(&p, 1, 20000);  // until the test lets go, at most 20 s
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    std::uint16_t childPort = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool got = ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &childPort, sizeof childPort) == sizeof childPort;
    Fd server = tcptest::Accept(listener6);
    const std::string P = std::to_string(childPort);
    ours.push_back(P);

    const std::string childRow = "::1 | svc6" + kSep + P + " | ::1 | vardolin-peer (" + std::to_string(child) + ")";
    const std::string ownRow = "::1 | " + P + kSep + "svc6 | ::1 | " + OwnName() + " (" + std::to_string(::getpid()) +
                               ")";
    std::vector<std::string> rows;
    // The owners are found within a few readings however busy the machine.
    const bool found = got && childPort != 0 && tcptest::Eventually([&] {
                           rows = Read(true);
                           return std::count(rows.begin(), rows.end(), childRow) == 1 &&
                                  std::count(rows.begin(), rows.end(), ownRow) == 1;
                       });
    ::close(hold[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(found) << ::testing::PrintToString(rows) << "\nwanted " << childRow << "\nand " << ownRow;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
