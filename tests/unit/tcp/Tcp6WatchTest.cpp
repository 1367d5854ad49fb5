// The IPv6 rows, the process column and the incoming-only mode of the TCP/IP
// watch over scripted tables, and the kick of an IPv6 row.
#include "TcpFixture.h"
#include "engine/ProcessNames.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"

namespace vardolin::testing {
namespace {

using fakes::Tcp6Row;
using fakes::TcpRow;
using platform::inet_addr;

const std::string kSep = "»";

class Tcp6Watch : public TcpTest {
protected:
    fakes::FakeOs os;
    platform::ScopedInstall<platform::Os> osGuard{os};

    void SetUp() override
    {
        TcpTest::SetUp();
        config::Settings().SmartTcpIp = false;
        ip.rows = {
            TcpRow(2, "0.0.0.0", 139, "0.0.0.0", 0), TcpRow(5, "10.0.0.1", 139, "10.0.0.9", 1042),  // to our listener
            TcpRow(5, "10.0.0.1", 40000, "10.0.0.8", 21),                                           // ours, outgoing
        };
        ip.rows6 = {
            Tcp6Row(2, "::", 22, "::", 0),                                 // a listener: no partner
            Tcp6Row(5, "2001:db8::1", 22, "2001:DB8:0:0:0:0:0:9", 50000),  // to our listener
            Tcp6Row(5, "fe80::1", 41000, "fe80::2", 80, 3),                // ours, link-local
            Tcp6Row(11, "2001:db8::1", 41001, "2001:db8::7", 80),          // TIME_WAIT: not shown
            Tcp6Row(5, "::1", 139, "::1", 41002),                          // IPv6 to a port only IPv4 listens on
        };
    }

    std::vector<std::string> Rows(const engine::SessionTable& t)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < t.Count; ++i)
            rows.push_back(t.Computers[i] + " | " + t.Users[i] + " | " + t.Local6(i) + " | " + t.Process(i));
        return rows;
    }
};

// IPv6 rows come after the IPv4 ones, in their table's order; the partner's
// address reads in its one RFC 5952 form, the local one is the kick's key.
TEST_F(Tcp6Watch, Ipv6RowsFollowTheIpv4OnesWithTheirAddressesAsText)
{
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "10.0.0.9 | 1042" + kSep + "netbios-ssn |  | ",
                           "10.0.0.8 | ftp" + kSep + "40000 |  | ",
                           "2001:db8::9 | 50000" + kSep + "22 | 2001:db8::1 | ",
                           "fe80::2 | http" + kSep + "41000 | fe80::1%3 | ",
                           "::1 | 41002" + kSep + "netbios-ssn | ::1 | ",
                       }));
    EXPECT_EQ(t.Keys[2], 0u);
    EXPECT_EQ(t.Keys[0], inet_addr("10.0.0.1"));
    EXPECT_EQ(ip.ownerReadings, 0);  // no process column asked for: no owners read
    EXPECT_TRUE(ErrorEntries().empty());
}

// Restricted mode goes by the remote port in both families.
TEST_F(Tcp6Watch, RestrictedModeAppliesToIpv6Rows)
{
    config::Settings().SmartTcpIp = true;
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "10.0.0.9 | 1042" + kSep + "netbios-ssn |  | ",
                           "2001:db8::9 | 50000" + kSep + "22 | 2001:db8::1 | ",
                           "::1 | 41002" + kSep + "netbios-ssn | ::1 | ",
                       }));
}

// Incoming only: connections whose local port is one a listener of either
// family holds; restricted mode still applies on top.
TEST_F(Tcp6Watch, IncomingOnlyKeepsConnectionsToListenedPorts)
{
    config::Settings().IncomingTcpIp = true;
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    const std::vector<std::string> incoming = {
        "10.0.0.9 | 1042" + kSep + "netbios-ssn |  | ",
        "2001:db8::9 | 50000" + kSep + "22 | 2001:db8::1 | ",
        "::1 | 41002" + kSep + "netbios-ssn | ::1 | ",
    };
    EXPECT_EQ(Rows(t), incoming);

    // Without any listener nothing was made to this computer.
    ip.rows.erase(ip.rows.begin());
    ip.rows6.erase(ip.rows6.begin());
    engine::SessionTable none;
    engine::ReadTcpTable(none);
    EXPECT_EQ(none.Count, 0);
}

// A failing IPv6 table loses only the IPv6 rows, and says so in its own
// error entry; the IPv4 failure stays what it was.
TEST_F(Tcp6Watch, EachFamilysFailureIsItsOwn)
{
    ip.results6 = {50};
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(ErrorEntries(), std::vector<std::string>{"getTcp6Table 50"});

    ClearLog();
    ip.results = {31};
    engine::SessionTable v6;
    engine::ReadTcpTable(v6);
    EXPECT_EQ(v6.Count, 3);
    EXPECT_EQ(v6.Computers[0], "2001:db8::9");
    EXPECT_EQ(ErrorEntries(), std::vector<std::string>{"getTcpTable 31"});
}

// The process column: the owner's name and id where the reading
// knows it, "" where it does not or the name cannot be read; a name is
// asked once while its process keeps turning up.
TEST_F(Tcp6Watch, TheProcessColumnNamesTheOwner)
{
    ip.pids4 = {0, 4711, 4711};
    ip.pids6 = {0, 812, 4711, 0, 999};  // 999: gone before its name was read
    os.processes = {{4711, "python3"}, {812, "sshd"}};
    engine::TcpReadInputs in = engine::TcpReadInputs::Now();
    in.processes = std::make_shared<engine::ProcessNames>();
    engine::SessionTable t;
    engine::ReadTcpTable(t, in);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "10.0.0.9 | 1042" + kSep + "netbios-ssn |  | python3 (4711)",
                           "10.0.0.8 | ftp" + kSep + "40000 |  | python3 (4711)",
                           "2001:db8::9 | 50000" + kSep + "22 | 2001:db8::1 | sshd (812)",
                           "fe80::2 | http" + kSep + "41000 | fe80::1%3 | python3 (4711)",
                           "::1 | 41002" + kSep + "netbios-ssn | ::1 | ",
                       }));
    EXPECT_EQ(os.nameLookups, 3);
    EXPECT_TRUE(ErrorEntries().empty());

    engine::SessionTable again;
    engine::ReadTcpTable(again, in);
    EXPECT_EQ(os.nameLookups, 3);
    EXPECT_EQ(again.Process(2), "sshd (812)");

    // A process that did not turn up is forgotten: its id may come back as
    // another program's.
    ip.pids6 = {0, 0, 4711, 0, 0};
    engine::SessionTable without;
    engine::ReadTcpTable(without, in);
    ip.pids6 = {0, 812, 4711, 0, 0};
    os.processes = {{4711, "python3"}, {812, "nginx"}};
    engine::SessionTable reused;
    engine::ReadTcpTable(reused, in);
    EXPECT_EQ(reused.Process(2), "nginx (812)");
}

// A row's kick closes the connection it was read from, a link-local one
// with its scope on both ends, whatever its texts show.
TEST_F(Tcp6Watch, KickClosesTheConnectionOfTheRow)
{
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    ASSERT_EQ(t.Count, 5);
    for (int row = 0; row < t.Count; ++row) {
        const platform::Connection* c = t.Connection(row);
        ASSERT_NE(c, nullptr) << row;
        EXPECT_EQ(engine::KickConnection(*c), 0) << row;
    }
    ASSERT_EQ(ip.closed.size(), 2u);
    EXPECT_TRUE(ip.closed[0].SameEndpoints(ip.rows[1]));
    EXPECT_TRUE(ip.closed[1].SameEndpoints(ip.rows[2]));
    ASSERT_EQ(ip.closed6.size(), 3u);
    EXPECT_TRUE(ip.closed6[0].SameEndpoints(ip.rows6[1]));
    EXPECT_TRUE(ip.closed6[1].SameEndpoints(ip.rows6[2]));
    EXPECT_EQ(ip.closed6[1].remote.scope, 3u);
    EXPECT_TRUE(ip.closed6[2].SameEndpoints(ip.rows6[4]));
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace vardolin::testing
