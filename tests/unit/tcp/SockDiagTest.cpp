// The TCP table's conversion of kernel socket-diagnostics replies: parsing of
// reply buffers, the connection each socket stands for, and the table's
// orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <tuple>
#include <cstring>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/AddressText.h"
#include "platform/linux/SockDiag.h"

namespace {

using namespace vardolin::platform;
using namespace vardolin::platform::sockdiag;
using Bytes = std::vector<std::uint8_t>;

// The value's bytes are appended in this machine's order, which is how netlink headers carry their
// numbers. The type decides the width, so literals need it spelled out: a plain 8 would take the
// four bytes of an int where an attribute's length has two. Ports are in network order and go
// through htons first.
template <class T>
void Put(Bytes& b, T v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// One netlink message, padded to four bytes as the kernel sends it.
Bytes Message(std::uint16_t type, std::uint32_t seq, const Bytes& payload, std::uint32_t len = 0)
{
    // The header is 16 bytes: length, type, flags, sequence number and port id. A nonzero len is
    // written in place of the true length, which lets a test claim more or fewer bytes than the
    // message has; 0 means the true one.
    Bytes b;
    Put<std::uint32_t>(b, len ? len : std::uint32_t(16 + payload.size()));
    Put<std::uint16_t>(b, type);
    Put<std::uint16_t>(b, 2);  // NLM_F_MULTI
    Put<std::uint32_t>(b, seq);
    Put<std::uint32_t>(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    // The padding is not counted in the length field. A payload of 71 bytes gives a length of 87
    // in a message of 88 bytes, so a reader has to round up to find the next header.
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

// inet_addr already returns network order, so a plain copy puts the first octet in byte 0. The
// twelve bytes after the address stay zero.
std::array<std::uint8_t, 16> V4(const char* dotted)
{
    std::array<std::uint8_t, 16> a{};
    const std::uint32_t addr = inet_addr(dotted);
    std::memcpy(a.data(), &addr, 4);
    return a;
}

std::array<std::uint8_t, 16> Mapped(const char* dotted)
{
    std::array<std::uint8_t, 16> a{};
    a[10] = a[11] = 0xFF;
    const std::uint32_t addr = inet_addr(dotted);
    std::memcpy(a.data() + 12, &addr, 4);
    return a;
}

// The list gives the leading bytes, at most sixteen, and the rest are zero: V6({0x20, 0x01}) is
// 2001:: and V6({}) is the unspecified address.
std::array<std::uint8_t, 16> V6(std::initializer_list<std::uint8_t> bytes)
{
    std::array<std::uint8_t, 16> a{};
    std::copy(bytes.begin(), bytes.end(), a.begin());
    return a;
}

// struct inet_diag_msg with ports in network byte order, plus one attribute
// as the kernel appends them.
Bytes DiagPayload(std::uint8_t family, std::uint8_t state, std::uint16_t sport, std::uint16_t dport,
                  const std::array<std::uint8_t, 16>& src, const std::array<std::uint8_t, 16>& dst,
                  std::uint32_t cookieLow = 7, std::uint32_t inode = 0)
{
    // The fixed part comes to 72 bytes: 4 for family, state and two unused here, 4 for ports, 32
    // for addresses, 4 for the interface, 8 for the cookie, 16 of zeros and 4 for the inode.
    // Offsets matter more than names, since the parser sees only bytes.
    Bytes b{family, state, 0, 0};
    Put(b, htons(sport));
    Put(b, htons(dport));
    b.insert(b.end(), src.begin(), src.end());
    b.insert(b.end(), dst.begin(), dst.end());
    Put<std::uint32_t>(b, 3);          // interface
    Put<std::uint32_t>(b, cookieLow);  // cookie
    Put<std::uint32_t>(b, 0x11223344);
    for (int i = 0; i < 4; ++i)
        Put<std::uint32_t>(b, 0);  // expires, queues, uid
    Put<std::uint32_t>(b, inode);
    // The attribute brings the payload to 80 bytes and the whole message to 96, so the parser has
    // to accept a socket message that is longer than the fixed part.
    Put<std::uint16_t>(b, 8);  // an attribute: length 8, type 1, four bytes
    Put<std::uint16_t>(b, 1);
    Put<std::uint32_t>(b, 9);
    return b;
}

// The end of a dump carries a four-byte code of its own: 0 for a complete dump, a negative errno
// for one that broke off.
Bytes Done(std::uint32_t seq, std::int32_t error = 0)
{
    Bytes p;
    Put(p, error);
    return Message(kNlmsgDone, seq, p);
}

// The code is a negative errno as the kernel writes it, or 0 for an acknowledgement. It is passed
// on unchanged, so that tests can also send codes the kernel would not.
Bytes ErrorMsg(std::uint32_t seq, std::int32_t error)
{
    Bytes p;
    Put(p, error);
    p.resize(4 + 16, 0);  // the request's header follows the code
    return Message(kNlmsgError, seq, p);
}

// Nothing is added between the parts. Those made by Message are already padded, so the one that
// follows starts on a four-byte boundary.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(SockDiagParse, ReadsSocketsUntilDoneAndSkipsStaleReplies)
{
    // The request's number is 42. The first message has the right type but number 41, so taking it
    // would give three sockets instead of two. The no-op in the middle must be passed over without
    // ending the reading.
    const Bytes buffer = Join({
        Message(kSockDiagByFamily, 41, DiagPayload(kAfInet, 1, 1, 2, V4("9.9.9.9"), V4("8.8.8.8"))),  // stale
        Message(kSockDiagByFamily, 42, DiagPayload(kAfInet, 1, 5000, 139, V4("10.0.0.1"), V4("10.0.0.9"), 77)),
        Message(1, 42, {}),  // NLMSG_NOOP
        Message(kSockDiagByFamily, 42, DiagPayload(kAfInet6, 10, 445, 0, Mapped("0.0.0.0"), V6({}))),
        Done(42),
    });
    std::vector<DiagSocket> out;
    const ParseResult r = ParseDiagReply(buffer, 42, out);
    EXPECT_EQ(r.status, ParseStatus::Done);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].family, kAfInet);
    EXPECT_EQ(out[0].state, 1);
    // The ports stay in network order as two bytes: 5000 is 0x1388, and 139 is 0x008B. Turning
    // them into numbers is left to the conversion into a connection.
    EXPECT_EQ(out[0].sport, (std::array<std::uint8_t, 2>{0x13, 0x88}));  // 5000, big end first
    EXPECT_EQ(out[0].dport, (std::array<std::uint8_t, 2>{0x00, 0x8B}));
    EXPECT_EQ(out[0].src, V4("10.0.0.1"));
    EXPECT_EQ(out[0].dst, V4("10.0.0.9"));
    EXPECT_EQ(out[0].ifindex, 3u);
    // The low half was set to 77 instead of the default 7, so this also shows that the cookie
    // belongs to this very message.
    EXPECT_EQ(out[0].cookie, (std::array<std::uint32_t, 2>{77, 0x11223344}));
    EXPECT_EQ(out[1].family, kAfInet6);
    EXPECT_EQ(out[1].state, 10);
}

TEST(SockDiagParse, ErrorsAcksAndUnfinishedDumps)
{
    // Errors come back as positive errno values though they are sent negative. An acknowledgement
    // also ends as Error, but with code 0. A buffer that runs out between messages, even an empty
    // one, means More: the caller has to read on until Done or Error.
    struct Case {
        const char* what;
        Bytes buffer;
        ParseStatus status;
        int error;
    } cases[] = {
        {"refused", ErrorMsg(5, -EPERM), ParseStatus::Error, EPERM},
        {"ack", ErrorMsg(5, 0), ParseStatus::Error, 0},
        {"dump cut short", Done(5, -ENOMEM), ParseStatus::Error, ENOMEM},
        {"dump goes on", Message(kSockDiagByFamily, 5, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))),
         ParseStatus::More, 0},
        {"empty buffer", {}, ParseStatus::More, 0},
        {"error of another request", Join({ErrorMsg(4, -EPERM), Done(5)}), ParseStatus::Done, 0},
    };
    for (const Case& c : cases) {
        // The list is new for each case, because the parser is handed it to fill and sockets of an
        // earlier case would remain in it.
        std::vector<DiagSocket> out;
        const ParseResult r = ParseDiagReply(c.buffer, 5, out);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(SockDiagParse, RejectsMalformedBuffers)
{
    const Bytes good = DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"));
    // 71 bytes is one less than the fixed part of a socket message, the closest length that must
    // be refused.
    Bytes shortDiag(good.begin(), good.begin() + 71);
    Bytes badFamily = good;
    badFamily[0] = 1;  // AF_UNIX
    Bytes garbage = Done(5);
    garbage.insert(garbage.end(), {1, 2, 3, 4, 5});
    // INT32_MIN has no positive counterpart in 32 bits, so negating it to get an errno would
    // overflow. It must be refused before that, in an error message and in an end of dump alike.
    const Bytes minInt = ErrorMsg(5, INT32_MIN);
    // The false lengths are 15, one below the 16-byte header, and 216, past the end of a 96-byte
    // buffer. The error without its code has two payload bytes where four are needed. The five
    // loose bytes at the end are too few for another header, so they count as damage and not as
    // More.
    struct Case {
        const char* what;
        Bytes buffer;
    } cases[] = {
        {"length below the header", Message(kSockDiagByFamily, 5, good, 15)},
        {"length beyond the buffer", Message(kSockDiagByFamily, 5, good, 16 + 200)},
        {"socket message too short", Message(kSockDiagByFamily, 5, shortDiag)},
        {"unknown family", Message(kSockDiagByFamily, 5, badFamily)},
        {"error without its code", Message(kNlmsgError, 5, {0, 0})},
        {"error code of no errno", minInt},
        {"end of dump with a code of no errno", Done(5, INT32_MIN)},  // found by fuzz_sock_diag
        {"positive error code", ErrorMsg(5, 3)},
        {"bytes after the last message", Join({Message(1, 5, {}), Bytes{1, 2, 3, 4, 5}})},
    };
    for (const Case& c : cases) {
        // Only the status is compared: what the list holds after a malformed buffer is not fixed
        // by this test.
        std::vector<DiagSocket> out;
        EXPECT_EQ(ParseDiagReply(c.buffer, 5, out).status, ParseStatus::Malformed) << c.what;
    }
}

// Every cut of a valid reply parses without reading past the cut: it is
// either a complete prefix of messages or malformed, never a socket more.
TEST(SockDiagParse, EveryTruncationStaysInside)
{
    // The two socket messages take 96 bytes each and the end of the dump 20, so the whole is 212
    // bytes and the cuts run from 0 to 211.
    const Bytes full = Join({
        Message(kSockDiagByFamily, 9, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))),
        Message(kSockDiagByFamily, 9, DiagPayload(kAfInet6, 1, 3, 4, Mapped("1.2.3.4"), Mapped("5.6.7.8"))),
        Done(9),
    });
    // Both socket messages have this size, since the payload has sixteen bytes per address in
    // either family. That is what allows 2 * first as the second boundary.
    const std::size_t first =
        Message(kSockDiagByFamily, 9, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))).size();
    // The full length is left out, so the end of the dump is never complete and no cut may report
    // Done.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + cut);  // its own allocation, so ASan sees overreads
        std::vector<DiagSocket> out;
        const ParseResult r = ParseDiagReply(part, 9, out);
        // Only the cuts at 0, 96 and 192 fall between messages; they must give exactly 0, 1 and 2
        // sockets.
        if (cut == 0 || cut == first || cut == 2 * first) {
            EXPECT_EQ(r.status, ParseStatus::More) << cut;
            EXPECT_EQ(out.size(), cut / first) << cut;
        } else {
            EXPECT_EQ(r.status, ParseStatus::Malformed) << cut;
            // A cut inside a message allows at most the sockets wholly before it: a cut at 100
            // allows one. Fewer would pass too, as the status already tells the caller that the
            // reply is broken.
            EXPECT_LE(out.size(), cut / first) << cut;
        }
    }
}

TEST(SockDiagRows, LinuxStatesMapToTableNumbers)
{
    // The left number is the kernel's, the right one the table's. 0 on the right stands for no
    // state at all, which the numbers 0, 13 and 255 must give. Two kernel states, 3 and 12, share
    // the table's 4, so the mapping cannot be turned round.
    const std::pair<std::uint8_t, int> map[] = {
        {1, 5},  {2, 3},  {3, 4},  {4, 6},  {5, 7}, {6, 11}, {7, 1},   {8, 8},
        {9, 10}, {10, 2}, {11, 9}, {12, 4}, {0, 0}, {13, 0}, {255, 0},
    };
    for (auto [linux, number] : map) {
        // An empty result is turned into 0 for the comparison. The table's own numbers here start
        // at 1, so the two cannot be confused.
        const std::optional<TcpState> state = StateOf(linux);
        EXPECT_EQ(state ? int(*state) : 0, number) << int(linux);
    }
}

// The ports are ordinary numbers here, unlike the byte pairs of DiagSocket, while the addresses go
// in as inet_addr gives them, in network order. The family is left as a new Connection has it.
Connection V4Connection(TcpState state, const char* local, std::uint16_t localPort, const char* remote,
                        std::uint16_t remotePort)
{
    Connection c;
    c.state = state;
    c.local = V4Endpoint(inet_addr(local), localPort);
    c.remote = V4Endpoint(inet_addr(remote), remotePort);
    return c;
}

// A scope is the interface number of a link-local end and 0 for other addresses. Each end has its
// own, because one connection can join a link-local address to a global one.
Connection V6Connection(TcpState state, std::array<std::uint8_t, 16> local, std::uint32_t localScope,
                        std::uint16_t localPort, std::array<std::uint8_t, 16> remote, std::uint32_t remoteScope,
                        std::uint16_t remotePort)
{
    Connection c;
    c.family = AddressFamily::IPv6;
    c.state = state;
    c.local = {local, localPort, localScope};
    c.remote = {remote, remotePort, remoteScope};
    return c;
}

// The owner's pid is compared too. The sorting tests give each row a different pid, so rows with
// equal keys that have changed places are noticed. The family is not looked at directly here, and
// the conversion test checks it separately.
bool Same(const Connection& a, const Connection& b)
{
    return a.SameEndpoints(b) && a.state == b.state && a.pid == b.pid;
}

// IPv4 sockets and mapped IPv6 ones become IPv4 connections, pure IPv6 ones
// IPv6 connections with a link-local end's interface as its scope; a
// mixed pair or an unknown state becomes nothing.
TEST(SockDiagRows, SocketsBecomeConnectionsOfTheirFamily)
{
    // Every socket gets interface 4, whatever its addresses. A scope of 4 on a loopback, global or
    // unspecified end would therefore show that the interface was copied without looking at the
    // address.
    auto sock = [](std::uint8_t family, std::uint8_t state, std::array<std::uint8_t, 16> src,
                   std::array<std::uint8_t, 16> dst) {
        DiagSocket s;
        s.family = family;
        s.state = state;
        s.sport = {0x13, 0x88};  // 5000
        s.dport = {0x00, 0x8B};  // 139
        s.src = src;
        s.dst = dst;
        s.ifindex = 4;
        return s;
    };
    const auto loop = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const auto global = V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    const auto linkLocal = V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    const auto est = TcpState::Established;
    // A mapped listener's partner is the all-zero IPv6 address, which has no mapped prefix, yet
    // the pair is no mixed one: it becomes 0.0.0.0. With both ends all zero the socket stays IPv6.
    // A mapped end beside a real IPv6 address gives no connection, whichever side it is on.
    struct Case {
        const char* what;
        DiagSocket s;
        std::optional<Connection> connection;
    } cases[] = {
        {"IPv4", sock(kAfInet, 1, V4("10.0.0.1"), V4("10.0.0.9")),
         V4Connection(est, "10.0.0.1", 5000, "10.0.0.9", 139)},
        {"mapped connection", sock(kAfInet6, 1, Mapped("127.0.0.1"), Mapped("127.0.0.2")),
         V4Connection(est, "127.0.0.1", 5000, "127.0.0.2", 139)},
        {"mapped listener", sock(kAfInet6, 10, Mapped("127.0.0.1"), V6({})),
         V4Connection(TcpState::Listen, "127.0.0.1", 5000, "0.0.0.0", 139)},
        {"IPv6 loopback", sock(kAfInet6, 1, loop, loop), V6Connection(est, loop, 0, 5000, loop, 0, 139)},
        {"link-local to global", sock(kAfInet6, 1, linkLocal, global),
         V6Connection(est, linkLocal, 4, 5000, global, 0, 139)},
        {"listener on ::", sock(kAfInet6, 10, V6({}), V6({})),
         V6Connection(TcpState::Listen, V6({}), 0, 5000, V6({}), 0, 139)},
        {"mapped local, IPv6 remote", sock(kAfInet6, 1, Mapped("1.2.3.4"), V6({0x20, 0x01})), std::nullopt},
        {"IPv6 local, mapped remote", sock(kAfInet6, 1, global, Mapped("1.2.3.4")), std::nullopt},
        {"unknown state", sock(kAfInet, 0, V4("10.0.0.1"), V4("10.0.0.9")), std::nullopt},
        {"unknown IPv6 state", sock(kAfInet6, 0, loop, loop), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Connection> got = ToConnection(c.s);
        // This has to stop the test on a mismatch, since the lines below read the expected
        // connection whenever one was made.
        ASSERT_EQ(got.has_value(), c.connection.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->family, c.connection->family) << c.what;
            EXPECT_TRUE(Same(*got, *c.connection)) << c.what << ": " << inet_ntoa(got->local.V4()) << " "
                                                   << inet_ntoa(got->remote.V4()) << " " << got->local.port;
        }
    }
}

// The socket's inode is what its owner is found by.
TEST(SockDiagParse, KeepsTheSocketsInode)
{
    // The 7 only repeats the default cookie, to reach the inode parameter after it. The inode is
    // the last field of the fixed part, directly before the attribute, so a wrong offset would
    // read one of its neighbours.
    const Bytes buffer = Join({
        Message(kSockDiagByFamily, 5,
                DiagPayload(kAfInet6, 1, 22, 50000, V6({0x20, 0x01}), V6({0x20, 0x02}), 7, 987654)),
        Done(5),
    });
    std::vector<DiagSocket> out;
    EXPECT_EQ(ParseDiagReply(buffer, 5, out).status, ParseStatus::Done);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].inode, 987654u);
}

// IPv6 connections sort by address bytes, then scope and port as numbers.
TEST(SockDiagRows, Ipv6ConnectionsSortByAddressThenPortAsNumbers)
{
    // The addresses differ only in the last two bytes, 0, 1 against 1, 0. The earlier byte
    // decides, so a sorts before b although its last byte is larger.
    const auto a = V6({0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const auto b = V6({0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    const auto est = TcpState::Established;
    // The rows stand in exactly the reverse of the wanted order. Read from the end, each step
    // shows one rule: the remote port 1 before 2, the remote address over the remote port, the
    // local port over the remote address, and the local address over everything. Port 256 has a
    // low byte of 0, so comparing low bytes first would put it before port 1.
    std::vector<Connection> rows = {
        V6Connection(est, b, 0, 1, a, 0, 1),
        V6Connection(est, a, 0, 256, a, 0, 1),
        V6Connection(est, a, 0, 1, b, 0, 1),
        V6Connection(est, a, 0, 1, a, 0, 2),
        V6Connection(TcpState::Listen, a, 0, 1, a, 0, 1),
    };
    std::vector<Connection> want = {rows[4], rows[3], rows[2], rows[1], rows[0]};
    SortV6(rows);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(Same(rows[i], want[i])) << i;
}

// Any IPv6 table sorts to what a stable comparison sort gives, whichever of
// its bytes vary; each connection keeps its owner.
TEST(SockDiagRows, Ipv6SortMatchesAComparisonSortOnRandomTables)
{
    // The fixed seed makes every run build the same tables, so a failing round and row can be
    // found again.
    std::mt19937 random(6);
    for (int round = 0; round < 200; ++round) {
        // The size may be 0 or 1, so tables with nothing to sort are covered as well.
        std::vector<Connection> rows(std::uniform_int_distribution<int>(0, 300)(random));
        const int varying = std::uniform_int_distribution<int>(0, 2)(random);  // few, some or all fields differ
        std::uint32_t pid = 0;
        for (Connection& r : rows) {
            // The result runs from 0 to spread inclusive, so a spread of 0 holds the field
            // constant.
            auto byte = [&](int spread) { return std::uint8_t(std::uniform_int_distribution<int>(0, spread)(random)); };
            r = Connection{};
            r.family = AddressFamily::IPv6;
            // With varying at 0 the state is always 1 and only the ports differ, four local by two
            // remote values: eight keys at most, so a long table is full of ties. At 1 the state
            // takes 1 to 11 and the ports their whole range; only at 2 do the local address and
            // the scopes vary.
            r.state = TcpState(1 + byte(varying ? 10 : 0));
            r.local.address[15] = byte(varying == 2 ? 3 : 0);
            r.local.address[0] = byte(varying == 2 ? 255 : 0);
            r.remote.address[7] = byte(varying ? 2 : 0);
            r.local.scope = varying == 2 ? byte(2) : 0;
            r.remote.scope = varying == 2 ? byte(1) : 0;
            r.local.port = std::uint16_t(std::uniform_int_distribution<int>(0, varying ? 65535 : 3)(random));
            r.remote.port = std::uint16_t(std::uniform_int_distribution<int>(0, varying ? 65535 : 1)(random));
            // The pids rise in the starting order, so equal rows must still have rising pids after
            // a stable sort.
            r.pid = ++pid;
        }
        std::vector<Connection> expected = rows;
        // V6Less is the reference here, so this shows that the sort and that comparison agree.
        // That the order itself is the wanted one is shown by the hand-written rows of the test
        // before.
        std::stable_sort(expected.begin(), expected.end(), V6Less);
        SortV6(rows);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_TRUE(Same(rows[i], expected[i])) << round << " " << i;
    }
}

// Addresses and ports are compared as numbers, not as the bytes of their
// network-order fields (which would put 2.0.0.1 before 1.0.0.2 and port 256
// before port 1 on this machine).
TEST(SockDiagRows, SortsAsTheWindowsTable)
{
    const auto est = TcpState::Established;
    const std::vector<Connection> rows0 = {
        V4Connection(est, "2.0.0.1", 1, "9.9.9.9", 1),
        V4Connection(est, "1.0.0.2", 256, "9.9.9.9", 1),
        V4Connection(est, "1.0.0.2", 1, "9.9.9.9", 256),
        V4Connection(est, "1.0.0.2", 1, "9.9.9.9", 2),
        V4Connection(est, "1.0.0.2", 1, "8.9.9.9", 300),
        V4Connection(TcpState::TimeWait, "1.0.0.2", 1, "8.9.9.9", 3),
        V4Connection(est, "1.0.0.2", 1, "8.9.9.9", 3),
        V4Connection(est, "1.0.0.2", 1, "8.255.0.1", 3),
        V4Connection(est, "1.0.0.2", 1, "8.254.255.255", 65535),
    };
    const std::vector<std::string> expected = {
        "1.0.0.2:1 8.9.9.9:3 5",           "1.0.0.2:1 8.9.9.9:3 11",  "1.0.0.2:1 8.9.9.9:300 5",
        "1.0.0.2:1 8.254.255.255:65535 5", "1.0.0.2:1 8.255.0.1:3 5", "1.0.0.2:1 9.9.9.9:2 5",
        "1.0.0.2:1 9.9.9.9:256 5",         "1.0.0.2:256 9.9.9.9:1 5", "2.0.0.1:1 9.9.9.9:1 5",
    };
    std::vector<Connection> rows = rows0;
    SortV4(rows);
    std::vector<std::string> order;
    // Rows are compared as text so that a failure prints the whole order in readable form.
    for (const Connection& r : rows)
        order.push_back(inet_ntoa(r.local.V4()) + ":" + std::to_string(r.local.port) + " " + inet_ntoa(r.remote.V4()) +
                        ":" + std::to_string(r.remote.port) + " " + std::to_string(int(r.state)));
    EXPECT_EQ(order, expected);
}

// Random tables whose fields take few values, so that connections share
// bytes, tie on every field but one, or repeat whole: the sort must agree
// with a stable comparison of the five fields as numbers, each connection
// keeping its owner.
TEST(SockDiagRows, SortAgreesWithAFieldByFieldComparison)
{
    std::mt19937 random(20261222);
    // One of the listed values is drawn, each equally likely. The list must not be empty, or
    // size() - 1 would wrap round to a huge bound.
    auto pick = [&](std::initializer_list<std::uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    };
    auto pickText = [&](std::initializer_list<const char*> values) {
        return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    };
    auto number = [](const Endpoint& e) {
        return std::uint32_t(e.address[0]) << 24 | std::uint32_t(e.address[1]) << 16 |
               std::uint32_t(e.address[2]) << 8 | e.address[3];
    };
    for (int table = 0; table < 200; ++table) {
        std::vector<Connection> rows(std::uniform_int_distribution<int>(0, 300)(random));
        std::uint32_t pid = 0;
        for (Connection& r : rows) {
            r = V4Connection(TcpState(pick({1, 2, 5, 11})),
                             pickText({"127.0.0.1", "10.0.0.1", "10.0.1.0", "192.168.0.1"}),
                             std::uint16_t(pick({139, 445, 256, 1, 65535})),
                             pickText({"127.0.0.1", "10.0.255.1", "10.1.0.1", "10.0.0.2", "0.0.0.0"}),
                             std::uint16_t(pick({0, 1, 255, 256, 40000, 40001})));
            r.pid = ++pid;
        }
        std::vector<Connection> expected = rows;
        // The reference order is spelled out here and does not use the table's own comparison, so
        // a mistake in that cannot hide itself. The tuple compares from left to right, and a later
        // field counts only when all those before it are equal.
        std::stable_sort(expected.begin(), expected.end(), [&](const Connection& a, const Connection& b) {
            auto key = [&](const Connection& r) {
                return std::tuple(number(r.local), r.local.port, number(r.remote), r.remote.port, r.state);
            };
            return key(a) < key(b);
        });
        SortV4(rows);
        ASSERT_EQ(rows.size(), expected.size());
        // Comparing row by row stops at the first difference, and the message names the table and
        // row where the orders part.
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_TRUE(Same(rows[i], expected[i])) << "table " << table << ", row " << i;
    }
}

TEST(SockDiagErrors, ErrnoBecomesAWin32CodeWithAText)
{
    // Success stays 0, and two kernel errors may share a code: EPERM and EACCES both become 5,
    // access denied.
    const std::pair<int, std::uint32_t> map[] = {
        {0, 0}, {EPERM, 5}, {EACCES, 5}, {ENOENT, 1168}, {EOPNOTSUPP, 50}, {EINVAL, 87}, {ENOMEM, 8},
    };
    for (auto [err, code] : map)
        EXPECT_EQ(Win32FromErrno(err), code) << err;
    // Whatever else the socket reports, the user reads a real message.
    for (int err : {EIO, ETIMEDOUT, EPROTO, EMSGSIZE, EMFILE, ECONNREFUSED})
        EXPECT_EQ(SysErrorMessage(Win32FromErrno(err)).find("Unknown"), std::string::npos) << err;
}

TEST(ErrorText, WindowsTextsOfTheLayersCodes)
{
    // The texts end in a carriage return and a line feed, which belong to the comparison. The last
    // code has no text of its own and gets the fallback with its number; the word "Unknown" in it
    // is what the test above searches for.
    const std::pair<std::uint32_t, const char*> texts[] = {
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {50, "The request is not supported.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {122, "The data area passed to a system call is too small.\r\n"},
        {1168, "Element not found.\r\n"},
        {2114, "The Server service is not started.\r\n"},
        {2312, "A session does not exist with that computer name.\r\n"},
        {11001, "No such host is known.\r\n"},
        {4242, "Unknown error 4242.\r\n"},
    };
    for (auto [code, text] : texts)
        EXPECT_EQ(SysErrorMessage(code), text) << code;
}

}  // namespace
