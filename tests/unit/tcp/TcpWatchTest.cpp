// ReadTcpTable over a scripted TCP table: which connections become rows, how
// their texts read, and what a family that could not be read leaves behind.
#include "TcpFixture.h"
#include "engine/TcpWatch.h"

namespace vardolin::testing {
namespace {

using fakes::TcpRow;
using platform::inet_addr;

struct Expected {
    std::string computer, users;
    std::uint32_t key;
};

std::vector<Expected> RowsOf(const engine::SessionTable& t, int from = 0)
{
    std::vector<Expected> rows;
    for (int i = from; i < t.Count; ++i)
        rows.push_back({t.Computers[i], t.Users[i], t.Keys[i]});
    return rows;
}

bool operator==(const Expected& a, const Expected& b)
{
    return a.computer == b.computer && a.users == b.users && a.key == b.key;
}

void PrintTo(const Expected& e, std::ostream* os) { *os << e.computer << " | " << e.users << " | " << e.key; }

class TcpWatch : public TcpTest {
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ip.rows = {
            TcpRow(2, "0.0.0.0", 139, "0.0.0.0", 0),        // a listener: no partner
            TcpRow(5, "10.0.0.1", 139, "10.0.0.9", 1042),   // a partner's high port to our 139
            TcpRow(5, "10.0.0.1", 40000, "10.0.0.8", 21),   // we are the partner's ftp client
            TcpRow(11, "10.0.0.1", 40001, "10.0.0.8", 21),  // TIME_WAIT: not shown
            TcpRow(8, "10.0.0.1", 139, "10.0.0.7", 1043),   // CLOSE_WAIT: not shown
            TcpRow(5, "127.0.0.1", 5000, "127.0.0.1", 20),  // "020" in the table names nothing
            TcpRow(2, "10.0.0.1", 7, "10.0.0.6", 7),        // a listening state with a partner
            TcpRow(5, "10.0.0.1", 5001, "0.0.0.0", 9),      // no remote address
        };
    }
};

TEST_F(TcpWatch, AllConnectionsWithAPartnerInTableOrder)
{
    config::Settings().SmartTcpIp = false;
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(RowsOf(t), (std::vector<Expected>{
                             {"10.0.0.9", "1042»netbios-ssn", inet_addr("10.0.0.1")},
                             {"10.0.0.8", "ftp»40000", inet_addr("10.0.0.1")},
                             {"127.0.0.1", "20»5000", inet_addr("127.0.0.1")},
                             {"10.0.0.6", "7»7", inet_addr("10.0.0.1")},
                         }));
    for (int i = 0; i < t.Count; ++i) {
        EXPECT_EQ(t.Times[i], "");
        EXPECT_EQ(t.Opens[i], 0u);
        EXPECT_EQ(t.Conns[i], 1u);
    }
    EXPECT_TRUE(ErrorEntries().empty());
}

// Restricted mode keeps only partners on ports the table does not name; the
// local port may well be named.
// The computer column is the partner's address in dotted decimal, each part
// without leading zeros, whatever number of digits it has.
TEST_F(TcpWatch, PartnerAddressesReadAsDottedDecimal)
{
    const char* addresses[] = {"0.0.0.1", "9.10.99.100", "199.200.255.254", "255.255.255.255", "100.0.10.0"};
    ip.rows.clear();
    for (const char* a : addresses)
        ip.rows.push_back(TcpRow(5, "10.0.0.1", 139, a, 1042));
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    ASSERT_EQ(t.Count, int(std::size(addresses)));
    for (int i = 0; i < t.Count; ++i)
        EXPECT_EQ(t.Computers[i], addresses[i]);
}

TEST_F(TcpWatch, RestrictedModeDropsNamedRemotePorts)
{
    config::Settings().SmartTcpIp = true;
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(RowsOf(t), (std::vector<Expected>{
                             {"10.0.0.9", "1042»netbios-ssn", inet_addr("10.0.0.1")},
                             {"127.0.0.1", "20»5000", inet_addr("127.0.0.1")},
                             {"10.0.0.6", "7»7", inet_addr("10.0.0.1")},
                         }));
}

// The setting is read at each poll, not once.
TEST_F(TcpWatch, RestrictedModeIsReadAtEachPoll)
{
    engine::SessionTable on, off;
    config::Settings().SmartTcpIp = true;
    engine::ReadTcpTable(on);
    config::Settings().SmartTcpIp = false;
    engine::ReadTcpTable(off);
    EXPECT_EQ(on.Count, 3);
    EXPECT_EQ(off.Count, 4);
}

// A poll reads on its own thread by what it took when it started: an edit
// of the port table or of the mode meanwhile is the next poll's, and the
// table itself is never looked at during the reading.
TEST_F(TcpWatch, AReadingGoesByThePortNamesAndModeTakenAtItsStart)
{
    config::Settings().SmartTcpIp = false;
    const engine::TcpReadInputs taken = engine::TcpReadInputs::Now();
    config::PortTable().Assign({{"139", "smb-renamed", ""}});
    config::Settings().SmartTcpIp = true;

    engine::SessionTable t;
    engine::ReadTcpTable(t, taken);
    ASSERT_EQ(t.Count, 4);
    EXPECT_EQ(t.Users[0], "1042»netbios-ssn");
    EXPECT_EQ(t.Users[1], "ftp»40000");

    engine::SessionTable next;
    engine::ReadTcpTable(next, engine::TcpReadInputs::Now());
    EXPECT_EQ(config::PortName(139), "smb-renamed");
    // Restricted now, but 21 has no name any more, so its row stays.
    ASSERT_EQ(next.Count, 4);
    EXPECT_EQ(next.Users[0], "1042»smb-renamed");
    EXPECT_EQ(next.Users[1], "21»40000");
}

// Two partner ports of the same name to the same local port: two rows of
// equal identity, both kept.
TEST_F(TcpWatch, EqualIdentitiesStayTwoRows)
{
    config::Settings().SmartTcpIp = false;
    ip.rows = {TcpRow(5, "10.0.0.1", 50000, "10.0.0.9", 80), TcpRow(5, "10.0.0.1", 50000, "10.0.0.9", 8080)};
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    const Expected http{"10.0.0.9", "http»50000", inet_addr("10.0.0.1")};
    EXPECT_EQ(RowsOf(t), (std::vector<Expected>{http, http}));
}

TEST_F(TcpWatch, RowsFollowTheSessionRows)
{
    config::Settings().SmartTcpIp = false;
    engine::SessionTable t;
    t.AddRow("PC7", "anna", "00:01:02", 3, 1, 0);
    engine::ReadTcpTable(t);
    ASSERT_EQ(t.Count, 5);
    EXPECT_EQ(t.Users[0], "anna");
    EXPECT_EQ(t.Users[1], "1042»netbios-ssn");
}

TEST_F(TcpWatch, NoConnectionsMakeNoRows)
{
    ip.rows.clear();
    engine::SessionTable t;
    engine::ReadTcpTable(t);
    EXPECT_EQ(t.Count, 0);
    EXPECT_EQ(ip.readings, 1);
    EXPECT_TRUE(ErrorEntries().empty());
}

// A family that could not be read logs its code and adds nothing; the other
// family's rows still come.
TEST_F(TcpWatch, FailedReadingsAreLoggedAndAddNothing)
{
    ip.rows6 = {fakes::Tcp6Row(5, "2001:db8::1", 22, "2001:db8::9", 50000)};
    struct Case {
        const char* what;
        std::deque<std::uint32_t> v4, v6;
        std::vector<std::string> entries;
        int count;
    } cases[] = {
        {"IPv4 refused", {5}, {}, {"getTcpTable 5"}, 2},
        {"IPv6 not supported", {}, {50}, {"getTcp6Table 50"}, 4},
        {"both fail", {31}, {31}, {"getTcpTable 31", "getTcp6Table 31"}, 1},
        {"both read", {0}, {0}, {}, 5},
    };
    for (const Case& c : cases) {
        ClearLog();
        ip.results = c.v4;
        ip.results6 = c.v6;
        engine::SessionTable t;
        t.AddRow("PC7", "anna", "", 0, 1, 0);
        engine::ReadTcpTable(t);
        EXPECT_EQ(t.Count, c.count) << c.what;
        EXPECT_EQ(ErrorEntries(), c.entries) << c.what;
    }
}

}  // namespace
}  // namespace vardolin::testing
