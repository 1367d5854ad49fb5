// The TCP reading asks the kernel only for the listed states: the grid made
// from such a reading must hold exactly the rows that a reading of every
// state gives, in each mode. Sockets of every Linux state, in both families,
// as partners' connections, as connections to a listened port and as
// listeners, go through the socket conversion and the table's orders as a
// reading takes them; the kernel's filter is a bit per state.
#include "TcpFixture.h"
#include "engine/TcpWatch.h"
#include "platform/linux/SockDiag.h"

namespace vardolin::testing {
namespace {

namespace sd = platform::sockdiag;

std::array<std::uint8_t, 16> ListedV4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {a, b, c, d};
}

std::array<std::uint8_t, 16> ListedMapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

std::array<std::uint8_t, 16> ListedV6(std::uint8_t last)
{
    return {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
}

sd::DiagSocket ListedSocket(std::uint8_t family, std::uint8_t state, std::uint16_t sport,
                            const std::array<std::uint8_t, 16>& src, std::uint16_t dport,
                            const std::array<std::uint8_t, 16>& dst)
{
    sd::DiagSocket s;
    s.family = family;
    s.state = state;
    s.sport = {std::uint8_t(sport >> 8), std::uint8_t(sport)};
    s.dport = {std::uint8_t(dport >> 8), std::uint8_t(dport)};
    s.src = src;
    s.dst = dst;
    return s;
}

// For each Linux state (0 and 13 the kernel's numbers past the table's
// words): an outgoing connection, one made to port 139 and one to port 445,
// and a socket without a partner on a port of its own; IPv4 sockets, mapped
// IPv6 ones and pure IPv6 ones. Port 139 has a listener in the LISTEN state
// only, port 445 in every state but LISTEN, so that only a real listener
// makes connections incoming.
std::vector<sd::DiagSocket> EveryStateSockets()
{
    std::vector<sd::DiagSocket> sockets;
    const auto any4 = ListedV4(0, 0, 0, 0), any6 = std::array<std::uint8_t, 16>{};
    for (std::uint8_t state = 0; state <= 13; ++state) {
        const std::uint16_t n = state;
        for (auto [family, local, partner, unspecified] :
             {std::tuple(sd::kAfInet, ListedV4(10, 0, 0, 1), ListedV4(10, 0, 0, 9), any4),
              std::tuple(sd::kAfInet6, ListedMapped(10, 0, 0, 2), ListedMapped(10, 0, 0, 8), any6),
              std::tuple(sd::kAfInet6, ListedV6(1), ListedV6(9), any6)}) {
            sockets.push_back(ListedSocket(family, state, std::uint16_t(40000 + n), local, 80, partner));
            sockets.push_back(ListedSocket(family, state, 139, local, std::uint16_t(50000 + n), partner));
            sockets.push_back(ListedSocket(family, state, 445, local, std::uint16_t(51000 + n), partner));
            sockets.push_back(ListedSocket(family, state, std::uint16_t(30000 + n), unspecified, 0, unspecified));
            if (state == 10)
                sockets.push_back(ListedSocket(family, state, 139, unspecified, 0, unspecified));
            else
                sockets.push_back(ListedSocket(family, state, 445, unspecified, 0, unspecified));
        }
    }
    return sockets;
}

class ListedStates : public TcpTest {
protected:
    // The fake table gives what a reading of these sockets gives.
    void Give(const std::vector<sd::DiagSocket>& sockets)
    {
        ip.rows.clear();
        ip.rows6.clear();
        for (const sd::DiagSocket& s : sockets)
            if (const std::optional<platform::Connection> c = sd::ToConnection(s))
                (c->family == platform::AddressFamily::IPv4 ? ip.rows : ip.rows6).push_back(*c);
        sd::SortV4(ip.rows);
        sd::SortV6(ip.rows6);
    }

    std::vector<std::string> Grid()
    {
        engine::SessionTable t;
        engine::ReadTcpTable(t);
        std::vector<std::string> rows;
        for (int i = 0; i < t.Count; ++i)
            rows.push_back(t.Computers[i] + " | " + t.Users[i] + " | " + std::to_string(t.Keys[i]) + " | " +
                           t.Local6(i));
        return rows;
    }
};

TEST_F(ListedStates, TheGridIsTheSameAsFromEveryState)
{
    const std::vector<sd::DiagSocket> every = EveryStateSockets();
    std::vector<sd::DiagSocket> listed;
    for (const sd::DiagSocket& s : every)
        if (s.state < 32 && (sd::kListedStates >> s.state & 1u))
            listed.push_back(s);
    ASSERT_LT(listed.size(), every.size());

    const struct {
        const char* mode;
        bool restricted, incomingOnly;
        // Established connections and listening ones with a partner, in
        // the three kinds of socket: all three of each; those to port 139;
        // those whose partner's port is not port 80, which the table names.
        std::size_t rows;
    } modes[] = {
        {"every connection", false, false, 18},
        {"incoming only", false, true, 6},
        {"restricted", true, false, 12},
        {"restricted and incoming only", true, true, 6},
    };
    for (const auto& m : modes) {
        config::Settings().SmartTcpIp = m.restricted;
        config::Settings().IncomingTcpIp = m.incomingOnly;
        Give(every);
        const std::vector<std::string> fromEvery = Grid();
        Give(listed);
        EXPECT_EQ(Grid(), fromEvery) << m.mode;
        EXPECT_EQ(fromEvery.size(), m.rows) << m.mode;
    }
}

}  // namespace
}  // namespace vardolin::testing
