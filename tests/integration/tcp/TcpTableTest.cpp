// Reading and closing connections on the kernel's real TCP table, with real
// sockets on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Loopback.h"
#include "platform/TcpTable.h"
#include "platform/Win32Errors.h"
#include "platform/AddressText.h"

namespace {

// Not the whole namespace: the system's htons and ntohs are macros here.
using tcptest::Fd;
using vardolin::platform::Connection;
using vardolin::platform::ERROR_ACCESS_DENIED;
using vardolin::platform::ERROR_NOT_FOUND;
using vardolin::platform::inet_addr;
using vardolin::platform::inet_ntoa;
using vardolin::platform::NO_ERROR;
using vardolin::platform::TcpReading;
using vardolin::platform::TcpTable;
using vardolin::platform::Use;
using vardolin::platform::V4Endpoint;

std::string Text(const Connection& r)
{
    return std::to_string(int(r.state)) + " " + inet_ntoa(r.local.V4()) + ":" + std::to_string(r.local.port) + " " +
           inet_ntoa(r.remote.V4()) + ":" + std::to_string(r.remote.port);
}

std::string Row(int state, const char* local, int localPort, const char* remote, int remotePort)
{
    return std::to_string(state) + " " + local + ":" + std::to_string(localPort) + " " + remote + ":" +
           std::to_string(remotePort);
}

// The IPv4 connections read as the engine reads them. Without a namespace
// of our own only connections on the test's ports are kept.
std::vector<std::string> ReadTable(const std::set<std::uint16_t>& ports)
{
    TcpReading reading;
    Use<TcpTable>().Read(reading, false);
    EXPECT_EQ(reading.v4Result.code, NO_ERROR);
    std::vector<std::string> rows;
    const bool all = tcptest::CurrentIsolation() != tcptest::Isolation::None;
    for (const Connection& r : reading.v4)
        if (all || ports.count(r.local.port) || ports.count(r.remote.port))
            rows.push_back(Text(r));
    return rows;
}

bool Has(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The close of the IPv4 connection with these endpoints.
std::uint32_t Kill(const char* local, std::uint16_t localPort, const char* remote, std::uint16_t remotePort)
{
    Connection c;
    c.local = V4Endpoint(inet_addr(local), localPort);
    c.remote = V4Endpoint(inet_addr(remote), remotePort);
    return Use<TcpTable>().Close(c).code;
}

// Listener 127.0.0.1:L with two IPv4 clients, one of them from 127.0.0.2;
// a dual-stack listener with an IPv4 client (mapped sockets); a pure IPv6
// connection, which the IPv4 table leaves out.
TEST(TcpTable, ShowsExactlyTheLoopbackConnectionsInWindowsOrder)
{
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    ASSERT_GE(listener.get(), 0);
    const std::uint16_t L = tcptest::LocalPort(listener.get());
    Fd c1 = tcptest::Connect("127.0.0.2", 0, "127.0.0.1", L);
    Fd c2 = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", L);
    ASSERT_GE(c1.get(), 0);
    ASSERT_GE(c2.get(), 0);
    Fd s1 = tcptest::Accept(listener), s2 = tcptest::Accept(listener);
    const std::uint16_t P1 = tcptest::LocalPort(c1.get()), P2 = tcptest::LocalPort(c2.get());

    Fd dual = tcptest::Listen("::", 0, true, true);
    ASSERT_GE(dual.get(), 0) << "no IPv6 in this namespace";
    const std::uint16_t D = tcptest::LocalPort(dual.get());
    Fd c3 = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", D);
    ASSERT_GE(c3.get(), 0);
    Fd s3 = tcptest::Accept(dual);
    const std::uint16_t P3 = tcptest::LocalPort(c3.get());

    Fd v6 = tcptest::Listen("::1", 0, true);
    const std::uint16_t V = tcptest::LocalPort(v6.get());
    Fd c4 = tcptest::Connect("::1", 0, "::1", V, true);
    ASSERT_GE(c4.get(), 0);
    Fd s4 = tcptest::Accept(v6);

    struct Expected {
        int state;
        const char* local;
        int localPort;
        const char* remote;
        int remotePort;
    };
    std::vector<Expected> expected = {
        {5, "127.0.0.2", P1, "127.0.0.1", L}, {5, "127.0.0.1", P3, "127.0.0.1", D},
        {5, "127.0.0.1", D, "127.0.0.1", P3}, {5, "127.0.0.1", L, "127.0.0.2", P1},
        {5, "127.0.0.1", L, "127.0.0.1", P2}, {2, "127.0.0.1", L, "0.0.0.0", 0},
        {5, "127.0.0.1", P2, "127.0.0.1", L},
    };
    // The table's order, written out with the ports the system chose.
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return std::tuple(std::string(a.local), a.localPort, std::string(a.remote), a.remotePort) <
               std::tuple(std::string(b.local), b.localPort, std::string(b.remote), b.remotePort);
    });
    std::vector<std::string> want;
    for (const Expected& e : expected)
        want.push_back(Row(e.state, e.local, e.localPort, e.remote, e.remotePort));
    EXPECT_EQ(ReadTable({L, D, V, P1, P2, P3}), want);
}

TEST(TcpTable, ClosedConnectionsChangeStateAndLeave)
{
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    const std::uint16_t L = tcptest::LocalPort(listener.get());
    Fd client = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", L);
    Fd server = tcptest::Accept(listener);
    ASSERT_GE(server.get(), 0);
    const std::uint16_t P = tcptest::LocalPort(client.get());
    const std::set<std::uint16_t> ports{L, P};

    client.Reset();  // FIN: the client waits in FIN_WAIT2, the server in CLOSE_WAIT
    EXPECT_TRUE(tcptest::Eventually([&] {
        auto rows = ReadTable(ports);
        return Has(rows, Row(7, "127.0.0.1", P, "127.0.0.1", L)) && Has(rows, Row(8, "127.0.0.1", L, "127.0.0.1", P));
    }));
    server.Reset();  // the client side lingers in TIME_WAIT, the server side is gone
    EXPECT_TRUE(tcptest::Eventually([&] {
        auto rows = ReadTable(ports);
        return Has(rows, Row(11, "127.0.0.1", P, "127.0.0.1", L)) && !Has(rows, Row(8, "127.0.0.1", L, "127.0.0.1", P));
    }));
}

TEST(TcpTable, DeleteTcbResetsThePeerAndTheRowLeaves)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    const std::uint16_t L = tcptest::LocalPort(listener.get());
    Fd client = tcptest::Connect("127.0.0.2", 0, "127.0.0.1", L);
    Fd server = tcptest::Accept(listener);
    ASSERT_GE(server.get(), 0);
    const std::uint16_t P = tcptest::LocalPort(client.get());

    EXPECT_EQ(Kill("127.0.0.1", L, "127.0.0.2", P), NO_ERROR);
    EXPECT_EQ(tcptest::ReadError(client), ECONNRESET);
    const auto rows = ReadTable({L, P});
    EXPECT_FALSE(Has(rows, Row(5, "127.0.0.1", L, "127.0.0.2", P)));
    EXPECT_FALSE(Has(rows, Row(5, "127.0.0.2", P, "127.0.0.1", L)));
    EXPECT_TRUE(Has(rows, Row(2, "127.0.0.1", L, "0.0.0.0", 0)));  // the listener is not touched

    // Gone now: a second close finds nothing.
    EXPECT_EQ(Kill("127.0.0.1", L, "127.0.0.2", P), ERROR_NOT_FOUND);
}

// A client of a dual-stack listener is closed through its IPv4 row too.
TEST(TcpTable, DeleteTcbClosesMappedSockets)
{
    if (!tcptest::CanDestroySockets())
        GTEST_SKIP() << "closing sockets needs CAP_NET_ADMIN, and no namespace of our own could be made";
    Fd dual = tcptest::Listen("::", 0, true, true);
    ASSERT_GE(dual.get(), 0);
    const std::uint16_t D = tcptest::LocalPort(dual.get());
    Fd client = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", D);
    Fd server = tcptest::Accept(dual);
    const std::uint16_t P = tcptest::LocalPort(client.get());
    EXPECT_EQ(Kill("127.0.0.1", D, "127.0.0.1", P), NO_ERROR);
    EXPECT_EQ(tcptest::ReadError(client), ECONNRESET);
}

TEST(TcpTable, CloseOfNoSuchConnectionFindsNothing)
{
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    const std::uint16_t L = tcptest::LocalPort(listener.get());
    Fd client = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", L);
    Fd server = tcptest::Accept(listener);
    const std::uint16_t P = tcptest::LocalPort(client.get());

    // No such connection: the address the kick got from an unresolvable name.
    EXPECT_EQ(Kill("127.0.0.1", L, "255.255.255.255", P), ERROR_NOT_FOUND);
    EXPECT_EQ(Kill("127.0.0.1", L, "127.0.0.1", std::uint16_t(P + 1)), ERROR_NOT_FOUND);
    EXPECT_TRUE(tcptest::StillOpen(client));
}

// Without CAP_NET_ADMIN the kernel refuses; the answer is "access denied",
// and the connection stays.
TEST(TcpTable, DeleteTcbAsNobodyIsAccessDenied)
{
    if (!tcptest::CanBecomeNobody())
        GTEST_SKIP() << "changing to the user nobody needs root (a user namespace maps no nobody)";
    Fd listener = tcptest::Listen("127.0.0.1", 0);
    const std::uint16_t L = tcptest::LocalPort(listener.get());
    Fd client = tcptest::Connect("127.0.0.1", 0, "127.0.0.1", L);
    Fd server = tcptest::Accept(listener);
    const std::uint16_t P = tcptest::LocalPort(client.get());

    const std::optional<std::string> result = tcptest::AsNobody(
        [&] { return std::to_string(Kill("127.0.0.1", L, "127.0.0.1", P)); });
    ASSERT_TRUE(result.has_value()) << "the child could not become nobody";
    EXPECT_EQ(*result, std::to_string(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(tcptest::StillOpen(client));
}

}  // namespace
