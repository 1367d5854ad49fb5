// The TCP/IP watch and the kick of a TCP/IP row on real loopback sockets:
// what one poll shows, and that a kick really closes the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Loopback.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"
#include "fakes/Fakes.h"
#include "platform/AddressText.h"

namespace {

using tcptest::Fd;
namespace vp = vardolin::platform;
namespace config = vardolin::config;
namespace engine = vardolin::engine;

const std::string kSep = "»";

class WatchAndKick : public ::testing::Test {
protected:
    vardolin::fakes::FakeDialogs dialogs;
    vp::ScopedInstall<vp::Dialogs> dialogsGuard{dialogs};
    Fd listener;
    std::string L;  // the listener's port, named "svc" in the port table
    std::vector<std::string> ours;

    void SetUp() override
    {
        config::Settings() = config::ProgramSettings{};
        listener = tcptest::Listen("127.0.0.1", 0);
        ASSERT_GE(listener.get(), 0);
        L = std::to_string(tcptest::LocalPort(listener.get()));
        config::PortTable().Assign({{L, "svc", "the test's listener"}});
    }
    void TearDown() override
    {
        config::PortTable().Clear();
        config::Settings() = config::ProgramSettings{};
    }

    // A client from the given loopback address with its accepted peer.
    std::pair<Fd, Fd> Client(const char* from)
    {
        Fd c = tcptest::Connect(from, 0, "127.0.0.1", tcptest::LocalPort(listener.get()));
        Fd s = tcptest::Accept(listener);
        EXPECT_GE(s.get(), 0);
        ours.push_back(std::to_string(tcptest::LocalPort(c.get())));
        return {std::move(c), std::move(s)};
    }

    // One poll's TCP/IP rows as "computer | users | local address". Without a
    // namespace of our own only the rows of the test's clients are kept.
    std::vector<std::string> Poll()
    {
        engine::SessionTable t;
        engine::ReadTcpTable(t);
        std::vector<std::string> rows;
        const bool all = tcptest::CurrentIsolation() != tcptest::Isolation::None;
        for (int i = 0; i < t.Count; ++i) {
            const std::string& u = t.Users[i];
            const bool mine = std::any_of(ours.begin(), ours.end(), [&](const std::string& p) {
                return u == p + kSep + "svc" || u == "svc" + kSep + p;
            });
            if (all || mine)
                rows.push_back(t.Computers[i] + " | " + u + " | " + vp::inet_ntoa(t.Keys[i]));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The connection of the one row of this poll with these texts, as the
    // grid's row holds it.
    vp::Connection ConnectionOf(const std::string& computer, const std::string& users)
    {
        engine::SessionTable t;
        engine::ReadTcpTable(t);
        std::optional<vp::Connection> found;
        for (int i = 0; i < t.Count; ++i)
            if (t.Computers[i] == computer && t.Users[i] == users && t.Connection(i)) {
                EXPECT_FALSE(found) << "two rows " << computer << " | " << users;
                found = *t.Connection(i);
            }
        EXPECT_TRUE(found) << "no row " << computer << " | " << users;
        return found.value_or(vp::Connection{});
    }
};

TEST_F(WatchAndKick, OnePollShowsTheConnectionsWithPortNames)
{
    auto [c1, s1] = Client("127.0.0.2");
    auto [c2, s2] = Client("127.0.0.3");
    const std::string& P1 = ours[0];
    const std::string& P2 = ours[1];

    config::Settings().SmartTcpIp = false;
    std::vector<std::string> all = {
        "127.0.0.1 | svc" + kSep + P1 + " | 127.0.0.2",
        "127.0.0.1 | svc" + kSep + P2 + " | 127.0.0.3",
        "127.0.0.2 | " + P1 + kSep + "svc | 127.0.0.1",
        "127.0.0.3 | " + P2 + kSep + "svc | 127.0.0.1",
    };
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Poll(), all);

    // Restricted: the clients' rows have the named port on the remote side.
    config::Settings().SmartTcpIp = true;
    std::vector<std::string> restricted = {
        "127.0.0.2 | " + P1 + kSep + "svc | 127.0.0.1",
        "127.0.0.3 | " + P2 + kSep + "svc | 127.0.0.1",
    };
    std::sort(restricted.begin(), restricted.end());
    EXPECT_EQ(Poll(), restricted);

    // A closed client leaves at the next poll; the other stays.
    c1.Reset();
    EXPECT_TRUE(tcptest::Eventually([&] { return Poll() == std::vector<std::string>{restricted[1]}; }))
        << ::testing::PrintToString(Poll());
}

TEST_F(WatchAndKick, KickClosesTheConnectionForReal)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    auto [client, server] = Client("127.0.0.2");
    const std::string P = ours[0];
    config::Settings().SmartTcpIp = true;
    ASSERT_EQ(Poll(), std::vector<std::string>{"127.0.0.2 | " + P + kSep + "svc | 127.0.0.1"});

    EXPECT_EQ(engine::KickConnection(ConnectionOf("127.0.0.2", P + kSep + "svc")), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(tcptest::ReadError(client), ECONNRESET);
    EXPECT_TRUE(Poll().empty());
}

// The client's end of a loopback connection is a row of its own, and its
// kick closes that end.
TEST_F(WatchAndKick, KickClosesTheClientsEnd)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    auto [client, server] = Client("127.0.0.2");
    const std::string P = ours[0];
    config::Settings().SmartTcpIp = false;
    // The client's side: local 127.0.0.2, partner 127.0.0.1 on the listener.
    const vp::Connection clientEnd = ConnectionOf("127.0.0.1", "svc" + kSep + P);
    EXPECT_EQ(clientEnd.local.V4(), vp::inet_addr("127.0.0.2"));
    EXPECT_EQ(engine::KickConnection(clientEnd), 0);
    EXPECT_EQ(tcptest::ReadError(server), ECONNRESET);
}

TEST_F(WatchAndKick, VanishedConnectionGivesTheNotFoundText)
{
    auto [client, server] = Client("127.0.0.2");
    const std::string P = ours[0];
    const vp::Connection shown = ConnectionOf("127.0.0.2", P + kSep + "svc");
    client.Reset();
    server.Reset();
    EXPECT_TRUE(tcptest::Eventually([&] { return Poll().empty(); }));
    EXPECT_EQ(engine::KickConnection(shown), 1168);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Element not found!");
}

TEST_F(WatchAndKick, KickAsNobodyIsAccessDenied)
{
    if (!tcptest::CanBecomeNobody())
        GTEST_SKIP() << "changing to the user nobody needs root (a user namespace maps no nobody)";
    auto [client, server] = Client("127.0.0.2");
    const std::string P = ours[0];
    const vp::Connection shown = ConnectionOf("127.0.0.2", P + kSep + "svc");
    const auto result = tcptest::AsNobody([&] {
        const long code = engine::KickConnection(shown);
        return std::to_string(code) + " " + (dialogs.shown.empty() ? "(no message)" : dialogs.shown.back().text);
    });
    ASSERT_TRUE(result.has_value()) << "the child could not become nobody";
    EXPECT_EQ(*result, "5 Access is denied!");
    EXPECT_TRUE(tcptest::StillOpen(client));
    config::Settings().SmartTcpIp = true;
    EXPECT_EQ(Poll(), std::vector<std::string>{"127.0.0.2 | " + P + kSep + "svc | 127.0.0.1"});
}

// The port table edited after the poll changes nothing about which
// connection the kick closes: it goes by the connection, not its texts.
TEST_F(WatchAndKick, KickAfterThePortTableChangedClosesTheRowsConnection)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    auto [client, server] = Client("127.0.0.2");
    const std::string P = ours[0];
    const vp::Connection shown = ConnectionOf("127.0.0.2", P + kSep + "svc");
    config::PortTable().Clear();
    EXPECT_EQ(engine::KickConnection(shown), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(tcptest::ReadError(client), ECONNRESET);
}

}  // namespace
