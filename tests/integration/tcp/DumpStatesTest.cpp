// The dump's state mask on the kernel's real table: asked for the states a
// table of connections shows, the kernel leaves out the closing ones and
// sends the listeners and established connections it holds, the same as in
// a dump of every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "Loopback.h"
#include "platform/linux/SockDiag.h"

namespace {

namespace sd = vardolin::platform::sockdiag;
using tcptest::Fd;

using Seen = std::set<std::tuple<int, int, int>>;  // state, local port, remote port

Seen Ours(const std::vector<sd::DiagSocket>& sockets, const std::set<int>& ports)
{
    Seen seen;
    for (const sd::DiagSocket& s : sockets) {
        const int local = s.sport[0] * 256 + s.sport[1], remote = s.dport[0] * 256 + s.dport[1];
        if (ports.count(local) || ports.count(remote))
            seen.insert({s.state, local, remote});
    }
    return seen;
}

}  // namespace

TEST(DumpStates, TheListedStatesAreTheListenersAndEstablishedConnectionsOnly)
{
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    const int L = tcptest::LocalPort(listener.get());
    Fd open = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", std::uint16_t(L));
    Fd openServer = tcptest::Accept(listener);
    Fd closing = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", std::uint16_t(L));
    Fd closingServer = tcptest::Accept(listener);
    ASSERT_GE(openServer.get(), 0);
    ASSERT_GE(closingServer.get(), 0);
    const int O = tcptest::LocalPort(open.get()), C = tcptest::LocalPort(closing.get());
    closing.Reset();  // FIN: FIN_WAIT2 on the client's side, CLOSE_WAIT on the server's

    sd::SockDiag diag;
    const std::set<int> ports{L};
    Seen every;
    ASSERT_TRUE(tcptest::Eventually([&] {
        std::vector<sd::DiagSocket> sockets;
        if (diag.Dump(sd::kAfInet, sockets) != 0)
            return false;
        every = Ours(sockets, ports);
        return every.count({8, L, C}) == 1;  // TCP_CLOSE_WAIT
    }));
    std::vector<sd::DiagSocket> sockets;
    ASSERT_EQ(diag.Dump(sd::kAfInet, sockets, sd::kListedStates), 0);
    const Seen listed = Ours(sockets, ports);
    // TCP_LISTEN 10, TCP_ESTABLISHED 1 both ways.
    EXPECT_EQ(listed, (Seen{{10, L, 0}, {1, O, L}, {1, L, O}}));
    Seen expected;
    std::copy_if(every.begin(), every.end(), std::inserter(expected, expected.end()),
                 [](const auto& t) { return std::get<0>(t) == 1 || std::get<0>(t) == 10; });
    EXPECT_EQ(listed, expected);
    EXPECT_GT(every.size(), listed.size());
}

// One pass over the kernel's table for both families gives what a dump of
// each family gives: IPv4 sockets, IPv4-mapped ones of a dual-stack
// listener and pure IPv6 ones, with the listed states and with every state.
TEST(DumpStates, BothFamiliesInOnePassAreEachFamilysDumps)
{
    Fd listener4 = tcptest::Listen("127.0.0.1", 0);
    Fd dual = tcptest::Listen("::", 0, true, true);
    Fd listener6 = tcptest::Listen("::1", 0, true);
    ASSERT_GE(dual.get(), 0) << "no IPv6 in this namespace";
    ASSERT_GE(listener6.get(), 0);
    const int L = tcptest::LocalPort(listener4.get()), D = tcptest::LocalPort(dual.get()),
              V = tcptest::LocalPort(listener6.get());
    Fd client4 = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", std::uint16_t(L));
    Fd server4 = tcptest::Accept(listener4);
    Fd clientMapped = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", std::uint16_t(D));
    Fd serverMapped = tcptest::Accept(dual);
    Fd client6 = tcptest::Connect("::1", 0, "::1", std::uint16_t(V), true);
    Fd server6 = tcptest::Accept(listener6);
    ASSERT_GE(server4.get(), 0);
    ASSERT_GE(serverMapped.get(), 0);
    ASSERT_GE(server6.get(), 0);

    using Socket = std::tuple<int, int, int, int>;  // family, state, local port, remote port
    const std::set<int> ports{L, D, V};
    auto ours = [&](const std::vector<sd::DiagSocket>& sockets) {
        std::set<Socket> seen;
        for (const sd::DiagSocket& s : sockets) {
            const int local = s.sport[0] * 256 + s.sport[1], remote = s.dport[0] * 256 + s.dport[1];
            if (ports.count(local) || ports.count(remote))
                seen.insert({s.family, s.state, local, remote});
        }
        return seen;
    };
    sd::SockDiag diag;
    for (std::uint32_t states : {sd::kListedStates, sd::kEveryState}) {
        std::vector<sd::DiagSocket> both, each;
        ASSERT_EQ(diag.Dump(sd::kAfUnspec, both, states), 0);
        ASSERT_EQ(diag.Dump(sd::kAfInet, each, states), 0);
        ASSERT_EQ(diag.Dump(sd::kAfInet6, each, states), 0);
        const std::set<Socket> fromBoth = ours(both);
        EXPECT_EQ(fromBoth, ours(each)) << states;
        // Three listeners and both ends of three connections, the mapped
        // ones and the pure IPv6 ones in the IPv6 family.
        EXPECT_EQ(fromBoth.size(), 9u) << states;
        EXPECT_EQ(std::count_if(fromBoth.begin(), fromBoth.end(),
                                [](const Socket& s) { return std::get<0>(s) == sd::kAfInet6; }),
                  5);
    }
}
