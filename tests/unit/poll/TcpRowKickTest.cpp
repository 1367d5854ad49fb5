// A TCP/IP row is closed by the endpoints it was read with. With names
// resolved the row shows a host name, and that name may since resolve to
// another computer (or to nothing): the close still aims at the row's own
// connection, and nothing is looked up for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PollerAccess.h"
#include "engine/Poller.h"
#include "engine/TcpKick.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;

TEST_F(PollTest, ATcpRowIsClosedByItsOwnEndpointsWhateverItsNameResolvesToNow)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    config::Settings().ResolveHost = true;
    resolver.addresses = {{platform::inet_addr("10.0.0.9"), "pc9.lan"}, {platform::inet_addr("10.0.0.10"), "pc9.lan"}};
    const auto v4 = fakes::TcpRow(platform::TcpState::Established, "127.0.0.1", 445, "10.0.0.9", 50001);
    const auto twin = fakes::TcpRow(platform::TcpState::Established, "127.0.0.1", 445, "10.0.0.10", 50001);
    const auto v6 = fakes::Tcp6Row(platform::TcpState::Established, "fe80::1", 22, "fe80::9", 40000, 3);
    tcp.rows = {v4, twin};
    tcp.rows6 = {v6};
    poller.PollSessions();
    ASSERT_TRUE(PollerAccess::Sessions(poller));
    const engine::SessionTable& t = poller.Sessions();
    ASSERT_EQ(t.Count, 3);

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, fakes::Host>> names;  // what the names resolve to now
    };
    for (const Case& c : std::vector<Case>{
             {"the name now resolves elsewhere",
              {{"pc9.lan", fakes::Host{"pc9.lan", {platform::inet_addr("10.0.0.77")}}}}},
             {"the name resolves no more", {}},
         }) {
        resolver.names = c.names;
        tcp.closed.clear();
        tcp.closed6.clear();
        resolver.nameLookups.clear();
        for (int row = 0; row < t.Count; ++row)
            EXPECT_EQ(poller.KickRow(row), 0) << c.what << " row " << row;
        ASSERT_EQ(tcp.closed.size(), 2u) << c.what;
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& want = i == 0 ? v4 : twin;
            EXPECT_EQ(tcp.closed[i].remote, want.remote) << c.what << " " << i;
            EXPECT_EQ(tcp.closed[i].local, want.local) << c.what << " " << i;
        }
        ASSERT_EQ(tcp.closed6.size(), 1u) << c.what;
        EXPECT_EQ(tcp.closed6[0].remote, v6.remote) << c.what;
        EXPECT_EQ(tcp.closed6[0].remote.scope, 3u) << c.what;
        EXPECT_EQ(tcp.closed6[0].local, v6.local) << c.what;
        EXPECT_TRUE(resolver.nameLookups.empty()) << c.what;
    }
    // Both IPv4 rows show the same name; each still closes its own.
    EXPECT_EQ(t.Computers[0], "pc9.lan");
    EXPECT_EQ(t.Computers[1], "pc9.lan");
}

// A server session shown by the name its address resolved to is kicked by
// that address; one shown by the name its client gave, by that name.
TEST_F(PollTest, ASessionShownByAResolvedNameIsKickedByItsAddress)
{
    config::Settings().ResolveHost = true;
    resolver.addresses = {{platform::inet_addr("10.0.0.9"), "pc9.lan"}};
    // pc9.lan now resolves to another computer: the kick must not go there.
    resolver.names = {{"pc9.lan", fakes::Host{"pc9.lan", {platform::inet_addr("10.0.0.77")}}}};
    platform::Session byAddress = S("10.0.0.9", "bela", 0, 5);
    byAddress.peerAddress = "10.0.0.9";
    platform::Session byName = S("NBPC", "anna", 0, 5);
    byName.peerAddress = "10.0.0.8";
    server.sessions = {byAddress, byName};
    poller.PollSessions();
    ASSERT_TRUE(PollerAccess::Sessions(poller));
    const engine::SessionTable& t = poller.Sessions();
    ASSERT_EQ(t.Count, 2);
    EXPECT_EQ(t.Computers[0], "pc9.lan");
    EXPECT_EQ(t.Computers[1], "NBPC");
    poller.KickRow(0);
    poller.KickRow(1);
    EXPECT_EQ(server.ended, (std::vector<std::string>{"10.0.0.9", "NBPC"}));
}

TEST_F(PollTest, ASessionWhoseUserNameLooksLikePortsIsKickedAndToldAsASession)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    // A client may call itself anything: this user's name holds the
    // separator the TCP/IP rows show between their ports.
    server.sessions = {fakes::SessionOf("PC7", "50000»445", 0, 0)};
    tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "127.0.0.1", 445, "10.0.0.9", 50000)};
    engine::Events told;
    QObject::connect(&poller, &engine::Poller::eventsHappened,
                     [&](const engine::Events& e) { told.insert(told.end(), e.begin(), e.end()); });
    poller.PollSessions();
    const engine::SessionTable& t = poller.Sessions();
    ASSERT_EQ(t.Count, 2);
    EXPECT_FALSE(t.IsTcp(0));
    EXPECT_TRUE(t.IsTcp(1));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[0].tcp);
    EXPECT_TRUE(told[1].tcp);

    EXPECT_EQ(poller.KickRow(0), 0);
    EXPECT_EQ(server.ended, std::vector<std::string>{"PC7"});
    EXPECT_TRUE(tcp.closed.empty());
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].kind, engine::EventKind::Kicked);
    EXPECT_FALSE(told[2].tcp);
    EXPECT_EQ(told[2].call, "NetSessionDelNT");
}
