// The TCP table's conversion of kernel socket-diagnostics replies: parsing of
// reply buffers, the IPv4 view of each socket, the Windows order and the
// answers of GetTcpTable for a set of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <tuple>
#include <cstring>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/Winsock.h"
#include "platform/linux/SockDiag.h"

namespace {

using namespace vardolin::platform;
using namespace vardolin::platform::sockdiag;
using Bytes = std::vector<std::uint8_t>;

// Appends the value's bytes as they lie in memory. Header fields therefore go out in host order,
// and a field needed in network order must pass through htons before it gets here.
template <class T>
void Put(Bytes& b, T v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// One netlink message, padded to four bytes as the kernel sends it.
Bytes Message(std::uint16_t type, std::uint32_t seq, const Bytes& payload, std::uint32_t len = 0)
{
    // The header is 16 bytes: length, type, flags, sequence number and port id. A nonzero len
    // replaces the true length, which lets a test make a header that disagrees with its data.
    Bytes b;
    Put<std::uint32_t>(b, len ? len : std::uint32_t(16 + payload.size()));
    Put<std::uint16_t>(b, type);
    Put<std::uint16_t>(b, 2);  // NLM_F_MULTI
    Put<std::uint32_t>(b, seq);
    Put<std::uint32_t>(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    // The padding is not counted in the length field: a two-byte payload gives length 18 in a
    // buffer of 20 bytes.
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

// IPv4 sockets use only the first four of the sixteen address bytes. inet_addr already returns
// network order, so a plain copy puts the first dotted number in byte 0.
std::array<std::uint8_t, 16> V4(const char* dotted)
{
    std::array<std::uint8_t, 16> a{};
    const std::uint32_t addr = inet_addr(dotted);
    std::memcpy(a.data(), &addr, 4);
    return a;
}

// Builds ::ffff:a.b.c.d, with ten zero bytes, two of 0xFF and then the IPv4 address in bytes 12 to
// 15.
std::array<std::uint8_t, 16> Mapped(const char* dotted)
{
    std::array<std::uint8_t, 16> a{};
    a[10] = a[11] = 0xFF;
    const std::uint32_t addr = inet_addr(dotted);
    std::memcpy(a.data() + 12, &addr, 4);
    return a;
}

// Takes at most sixteen bytes and leaves the rest zero, so V6({}) is the address "::".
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
    // The fixed part comes to 72 bytes: 4 for family to retransmits, 4 for ports, 32 for
    // addresses, 4 for the interface, 8 for the cookie, 16 for the counters and 4 for the inode.
    // With the 8-byte attribute the payload is 80 bytes, and a whole message 96.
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
    // The attribute makes each message longer than the fixed structure, so a parser that demanded
    // an exact size would fail the tests.
    Put<std::uint16_t>(b, 8);      // an attribute: length 8, type 1, four bytes
    Put<std::uint16_t>(b, 1);
    Put<std::uint32_t>(b, 9);
    return b;
}

// The end-of-dump message carries a code of its own: 0 for a complete dump, a negative errno for
// one that broke off.
Bytes Done(std::uint32_t seq, std::int32_t error = 0)
{
    Bytes p;
    Put(p, error);
    return Message(kNlmsgDone, seq, p);
}

Bytes ErrorMsg(std::uint32_t seq, std::int32_t error)
{
    Bytes p;
    Put(p, error);
    // Only the size of the echoed request header matters here, so it is filled with zeros.
    p.resize(4 + 16, 0);  // the request's header follows the code
    return Message(kNlmsgError, seq, p);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(SockDiagParse, ReadsSocketsUntilDoneAndSkipsStaleReplies)
{
    // Only two of the five messages may yield a socket: the first has another sequence number, the
    // third is a no-op and the last ends the dump.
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
    // An assertion, not an expectation, because the lines below index both elements.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].family, kAfInet);
    EXPECT_EQ(out[0].state, 1);
    EXPECT_EQ(out[0].sport, (std::array<std::uint8_t, 2>{0x13, 0x88}));  // 5000, big end first
    EXPECT_EQ(out[0].dport, (std::array<std::uint8_t, 2>{0x00, 0x8B}));
    EXPECT_EQ(out[0].src, V4("10.0.0.1"));
    EXPECT_EQ(out[0].dst, V4("10.0.0.9"));
    EXPECT_EQ(out[0].ifindex, 3u);
    // The low word is the 77 passed in above and the high word is the constant from DiagPayload,
    // so swapped halves would show.
    EXPECT_EQ(out[0].cookie, (std::array<std::uint32_t, 2>{77, 0x11223344}));
    EXPECT_EQ(out[1].family, kAfInet6);
    EXPECT_EQ(out[1].state, 10);
}

TEST(SockDiagParse, ErrorsAcksAndUnfinishedDumps)
{
    // Codes travel negated and come back positive: -EPERM in the message becomes EPERM in the
    // result. An acknowledgement is an error message with code 0, and it is reported as Error with
    // error 0, not as Done. An end-of-dump message with a negative code is an Error too.
    struct Case {
        const char* what;
        Bytes buffer;
        ParseStatus status;
        int error;
    } cases[] = {
        {"refused", ErrorMsg(5, -EPERM), ParseStatus::Error, EPERM},
        {"ack", ErrorMsg(5, 0), ParseStatus::Error, 0},
        {"dump cut short", Done(5, -ENOMEM), ParseStatus::Error, ENOMEM},
        {"dump goes on",
         Message(kSockDiagByFamily, 5, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))),
         ParseStatus::More, 0},
        {"empty buffer", {}, ParseStatus::More, 0},
        {"error of another request", Join({ErrorMsg(4, -EPERM), Done(5)}), ParseStatus::Done, 0},
    };
    for (const Case& c : cases) {
        std::vector<DiagSocket> out;
        // The expected sequence number is 5, so the refusal numbered 4 in the last case is passed
        // over and the Done after it decides the result.
        const ParseResult r = ParseDiagReply(c.buffer, 5, out);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(SockDiagParse, RejectsMalformedBuffers)
{
    const Bytes good = DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"));
    // Cuts off the attribute and the last byte of the inode, leaving the message one byte short of
    // the 72-byte fixed part.
    Bytes shortDiag(good.begin(), good.begin() + 71);
    Bytes badFamily = good;
    badFamily[0] = 1;  // AF_UNIX
    Bytes garbage = Done(5);
    garbage.insert(garbage.end(), {1, 2, 3, 4, 5});
    // INT32_MIN has no positive counterpart in 32 bits, so negating it like other codes would
    // overflow.
    const Bytes minInt = ErrorMsg(5, INT32_MIN);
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
        std::vector<DiagSocket> out;
        // Only the status is checked; what out holds after a malformed reply is left open here.
        EXPECT_EQ(ParseDiagReply(c.buffer, 5, out).status, ParseStatus::Malformed) << c.what;
    }
}

// Every cut of a valid reply parses without reading past the cut: it is
// either a complete prefix of messages or malformed, never a socket more.
TEST(SockDiagParse, EveryTruncationStaysInside)
{
    const Bytes full = Join({
        Message(kSockDiagByFamily, 9, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))),
        Message(kSockDiagByFamily, 9, DiagPayload(kAfInet6, 1, 3, 4, Mapped("1.2.3.4"), Mapped("5.6.7.8"))),
        Done(9),
    });
    // Both socket messages are 96 bytes long, as the payload does not depend on the family. One
    // size therefore gives both inner message borders, 96 and 192, within the 212 bytes in total.
    const std::size_t first = Message(kSockDiagByFamily, 9, DiagPayload(kAfInet, 1, 1, 2, V4("1.2.3.4"), V4("5.6.7.8"))).size();
    // The loop stops before the full size, because the uncut reply would end in Done.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + cut);  // its own allocation, so ASan sees overreads
        std::vector<DiagSocket> out;
        const ParseResult r = ParseDiagReply(part, 9, out);
        // A cut at a border leaves whole messages with no end marker, which is More. The quotient
        // is then the number of sockets: 0, 1 or 2.
        if (cut == 0 || cut == first || cut == 2 * first) {
            EXPECT_EQ(r.status, ParseStatus::More) << cut;
            EXPECT_EQ(out.size(), cut / first) << cut;
        } else {
            EXPECT_EQ(r.status, ParseStatus::Malformed) << cut;
            // Sockets read before the broken message may already be in out, so this is only an
            // upper bound. A cut at 100 allows one socket, not two.
            EXPECT_LE(out.size(), cut / first) << cut;
        }
    }
}

TEST(SockDiagRows, LinuxStatesMapToTableNumbers)
{
    // The two numberings differ: an established connection is 1 in Linux and 5 in the table, a
    // listener 10 and 2. Linux states 3 and 12 both become 4. Numbers outside 1 to 12 give 0,
    // which the row tests below treat as a socket without a row.
    const std::pair<std::uint8_t, std::uint32_t> map[] = {
        {1, 5}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, 11}, {7, 1}, {8, 8}, {9, 10}, {10, 2}, {11, 9}, {12, 4},
        {0, 0}, {13, 0}, {255, 0},
    };
    for (auto [linux, win] : map)
        EXPECT_EQ(WinTcpState(linux), win) << int(linux);
}

TEST(SockDiagRows, IPv4AndMappedSocketsMakeIPv4Rows)
{
    // The ports are stored as bytes in network order, the way the parser delivers them, and are
    // the same in every case, so only family, state and addresses decide the outcome.
    auto sock = [](std::uint8_t family, std::uint8_t state, std::array<std::uint8_t, 16> src,
                   std::array<std::uint8_t, 16> dst) {
        DiagSocket s;
        s.family = family;
        s.state = state;
        s.sport = {0x13, 0x88};  // 5000
        s.dport = {0x00, 0x8B};  // 139
        s.src = src;
        s.dst = dst;
        return s;
    };
    // An empty row means the socket has no place in the IPv4 table. A mapped listener still gets a
    // row although its remote end is the IPv6 address "::", which becomes 0; a mapped local end
    // with a real IPv6 remote gets none.
    struct Case {
        const char* what;
        DiagSocket s;
        std::optional<MIB_TCPROW> row;
    } cases[] = {
        {"IPv4", sock(kAfInet, 1, V4("10.0.0.1"), V4("10.0.0.9")),
         MIB_TCPROW{5, inet_addr("10.0.0.1"), htons(5000), inet_addr("10.0.0.9"), htons(139)}},
        {"mapped connection", sock(kAfInet6, 1, Mapped("127.0.0.1"), Mapped("127.0.0.2")),
         MIB_TCPROW{5, inet_addr("127.0.0.1"), htons(5000), inet_addr("127.0.0.2"), htons(139)}},
        {"mapped listener", sock(kAfInet6, 10, Mapped("127.0.0.1"), V6({})),
         MIB_TCPROW{2, inet_addr("127.0.0.1"), htons(5000), 0, htons(139)}},
        {"IPv6 connection", sock(kAfInet6, 1, V6({0xfe, 0x80, 9}), V6({0xfe, 0x80, 7})), std::nullopt},
        {"IPv6 loopback", sock(kAfInet6, 1, V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                               V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})),
         std::nullopt},
        {"dual-stack listener on ::", sock(kAfInet6, 10, V6({}), V6({})), std::nullopt},
        {"mapped local, IPv6 remote", sock(kAfInet6, 1, Mapped("1.2.3.4"), V6({0x20, 0x01})), std::nullopt},
        {"unknown state", sock(kAfInet, 0, V4("10.0.0.1"), V4("10.0.0.9")), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<MIB_TCPROW> row = ToTcpRow(c.s);
        // This has to stop the test on a mismatch, since the comparison below dereferences both
        // optionals once row is set.
        ASSERT_EQ(row.has_value(), c.row.has_value()) << c.what;
        if (row) {
            // The row is five 32-bit fields without padding, so memcmp covers every byte,
            // including the upper half of the port fields.
            EXPECT_EQ(std::memcmp(&*row, &*c.row, sizeof *row), 0) << c.what << ": " << inet_ntoa(row->dwLocalAddr)
                                                                   << " " << inet_ntoa(row->dwRemoteAddr);
        }
    }
}

// The socket's inode is what its owner is found by.
TEST(SockDiagParse, KeepsTheSocketsInode)
{
    // The inode 987654 differs from the cookie's 7 and from the other numbers in the message, so a
    // read at the wrong offset cannot pass by chance.
    const Bytes buffer = Join({
        Message(kSockDiagByFamily, 5, DiagPayload(kAfInet6, 1, 22, 50000, V6({0x20, 0x01}), V6({0x20, 0x02}), 7, 987654)),
        Done(5),
    });
    std::vector<DiagSocket> out;
    EXPECT_EQ(ParseDiagReply(buffer, 5, out).status, ParseStatus::Done);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].inode, 987654u);
}

// Pure IPv6 sockets make the IPv6 table's rows, mapped ones never; a
// link-local end carries the socket's interface as its scope.
TEST(SockDiagRows, PureIPv6SocketsMakeIPv6Rows)
{
    // Differs from the helper in the IPv4 test by setting an interface, from which the scope ids
    // are derived.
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
    // Interface 4 may appear as a scope only beside the fe80:: address: that row has local scope 4
    // and remote scope 0. The listener on "::" gets its row here and none in the IPv4 test, while
    // mapped sockets do the reverse, so none of these sockets lands in both tables.
    struct Case {
        const char* what;
        DiagSocket s;
        std::optional<MIB_TCP6ROW> row;
    } cases[] = {
        {"loopback", sock(kAfInet6, 1, loop, loop), MIB_TCP6ROW{5, loop, 0, htons(5000), loop, 0, htons(139)}},
        {"link-local to global", sock(kAfInet6, 1, linkLocal, global),
         MIB_TCP6ROW{5, linkLocal, 4, htons(5000), global, 0, htons(139)}},
        {"listener on ::", sock(kAfInet6, 10, V6({}), V6({})), MIB_TCP6ROW{2, V6({}), 0, htons(5000), V6({}), 0, htons(139)}},
        {"mapped connection", sock(kAfInet6, 1, Mapped("127.0.0.1"), Mapped("127.0.0.2")), std::nullopt},
        {"mapped listener", sock(kAfInet6, 10, Mapped("127.0.0.1"), V6({})), std::nullopt},
        {"IPv4", sock(kAfInet, 1, V4("10.0.0.1"), V4("10.0.0.9")), std::nullopt},
        {"unknown state", sock(kAfInet6, 0, loop, loop), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<MIB_TCP6ROW> row = ToTcp6Row(c.s);
        // Both optionals must agree before either is dereferenced below.
        ASSERT_EQ(row.has_value(), c.row.has_value()) << c.what;
        if (row) {
            EXPECT_EQ(std::memcmp(&*row, &*c.row, sizeof *row), 0) << c.what;
        }
    }
}

// IPv6 rows sort by address bytes, then scope and port as numbers.
TEST(SockDiagRows, Ipv6RowsSortByAddressThenPortAsNumbers)
{
    // The two addresses differ only in their last two bytes, 00 01 against 01 00. Compared as
    // little-endian numbers they would come out the wrong way round.
    const auto a = V6({0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const auto b = V6({0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    std::vector<MIB_TCP6ROW> rows = {
        {5, b, 0, htons(1), a, 0, htons(1)},
        {5, a, 0, htons(256), a, 0, htons(1)},
        {5, a, 0, htons(1), b, 0, htons(1)},
        {5, a, 0, htons(1), a, 0, htons(2)},
        {2, a, 0, htons(1), a, 0, htons(1)},
    };
    // The expected order is the given one reversed, and it has to be copied before the sort
    // rearranges rows. The row with local port 256 comes after those with port 1, although its
    // network-order bytes read as a smaller number on a little-endian machine.
    std::vector<MIB_TCP6ROW> want = {rows[4], rows[3], rows[2], rows[1], rows[0]};
    SortTcp6Rows(rows);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(std::memcmp(&rows[i], &want[i], sizeof rows[i]), 0) << i;
}

// Any IPv6 table sorts to what a plain comparison sort gives, whichever of
// its bytes vary.
TEST(SockDiagRows, Ipv6SortMatchesAComparisonSortOnRandomTables)
{
    // A fixed seed makes the same tables come up in each run, so a failing round can be repeated.
    std::mt19937 random(6);
    for (int round = 0; round < 200; ++round) {
        std::vector<MIB_TCP6ROW> rows(std::uniform_int_distribution<int>(0, 300)(random));
        // With 0 only the ports differ, the local one among 0 to 3. With 1 the state, one remote
        // address byte and the full local port range join in. With 2 the local address and both
        // scopes vary as well.
        const int varying = std::uniform_int_distribution<int>(0, 2)(random);  // few, some or all fields differ
        for (MIB_TCP6ROW& r : rows) {
            auto byte = [&](int spread) { return std::uint8_t(std::uniform_int_distribution<int>(0, spread)(random)); };
            r = MIB_TCP6ROW{std::uint32_t(byte(varying ? 11 : 0)), {}, 0, 0, {}, 0, 0};
            r.LocalAddr[15] = byte(varying == 2 ? 3 : 0);
            r.LocalAddr[0] = byte(varying == 2 ? 255 : 0);
            r.RemoteAddr[7] = byte(varying ? 2 : 0);
            r.dwLocalScopeId = varying == 2 ? byte(2) : 0;
            r.dwRemoteScopeId = varying == 2 ? byte(1) : 0;
            r.dwLocalPort = htons(std::uint16_t(std::uniform_int_distribution<int>(0, varying ? 65535 : 3)(random)));
            r.dwRemotePort = htons(std::uint16_t(std::uniform_int_distribution<int>(0, 65535)(random)));
        }
        std::vector<MIB_TCP6ROW> expected = rows;
        // The reference uses the layer's own comparison, so this test shows that the two agree;
        // the order itself is pinned down by the fixed rows in the test above.
        std::sort(expected.begin(), expected.end(), Tcp6RowLess);
        SortTcp6Rows(rows);
        ASSERT_EQ(rows.size(), expected.size());
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // zero bytes.
        if (!rows.empty()) {
            ASSERT_EQ(std::memcmp(rows.data(), expected.data(), rows.size() * sizeof(MIB_TCP6ROW)), 0) << round;
        }
    }
}

// Addresses and ports are compared as numbers, not as the bytes of their
// network-order fields (which would put 2.0.0.1 before 1.0.0.2 and port 256
// before port 1 on this machine).
TEST(SockDiagRows, SortsAsTheWindowsTable)
{
    const std::vector<MIB_TCPROW> given = {
        {5, inet_addr("2.0.0.1"), htons(1), inet_addr("9.9.9.9"), htons(1)},
        {5, inet_addr("1.0.0.2"), htons(256), inet_addr("9.9.9.9"), htons(1)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("9.9.9.9"), htons(256)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("9.9.9.9"), htons(2)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("8.9.9.9"), htons(300)},
        {11, inet_addr("1.0.0.2"), htons(1), inet_addr("8.9.9.9"), htons(3)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("8.9.9.9"), htons(3)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("8.255.0.1"), htons(3)},
        {5, inet_addr("1.0.0.2"), htons(1), inet_addr("8.254.255.255"), htons(65535)},
    };
    // Each line reads local address and port, remote address and port, state, in the format built
    // from the sorted rows below.
    std::vector<std::string> expected = {
        "1.0.0.2:1 8.9.9.9:3 5",
        "1.0.0.2:1 8.9.9.9:3 11",
        "1.0.0.2:1 8.9.9.9:300 5",
        "1.0.0.2:1 8.254.255.255:65535 5",
        "1.0.0.2:1 8.255.0.1:3 5",
        "1.0.0.2:1 9.9.9.9:2 5",
        "1.0.0.2:1 9.9.9.9:256 5",
        "1.0.0.2:256 9.9.9.9:1 5",
        "2.0.0.1:1 9.9.9.9:1 5",
    };
    // A state outside the usual numbers takes the sort's general path.
    for (bool oddState : {false, true}) {
        std::vector<MIB_TCPROW> rows = given;
        if (oddState) {
            rows.insert(rows.begin(), {300, inet_addr("1.0.0.2"), htons(1), inet_addr("8.9.9.9"), htons(3)});
            // State 300 belongs after the otherwise equal rows with states 5 and 11, hence
            // position 2. The line stays in expected, which is declared outside the loop, so the
            // odd state has to be the last pass.
            expected.insert(expected.begin() + 2, "1.0.0.2:1 8.9.9.9:3 300");
        }
        SortTcpRows(rows);
        std::vector<std::string> order;
        for (const MIB_TCPROW& r : rows)
            order.push_back(inet_ntoa(r.dwLocalAddr) + ":" + std::to_string(ntohs(std::uint16_t(r.dwLocalPort))) + " " +
                            inet_ntoa(r.dwRemoteAddr) + ":" + std::to_string(ntohs(std::uint16_t(r.dwRemotePort))) +
                            " " + std::to_string(r.dwState));
        // Comparing text instead of raw rows makes a failure show the whole order in readable
        // form.
        EXPECT_EQ(order, expected) << (oddState ? "general path" : "packed path");
    }
}

// Random tables whose fields take few values, so that rows share bytes, tie
// on every field but one, or repeat whole: the sort must agree with a plain
// comparison of the five fields as numbers.
TEST(SockDiagRows, SortAgreesWithAFieldByFieldComparison)
{
    // Fixed, so that the table and row named in a failure can be produced again.
    std::mt19937 random(20261222);
    // Picks one value of the list with equal chance; the list must not be empty.
    auto pick = [&](std::initializer_list<std::uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    };
    auto pickText = [&](std::initializer_list<const char*> values) {
        return std::string(*(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)));
    };
    // An address field as a number: its first byte (the lowest-addressed) is
    // the most significant.
    auto number = [](std::uint32_t net) {
        return (net & 0xFF) << 24 | (net >> 8 & 0xFF) << 16 | (net >> 16 & 0xFF) << 8 | net >> 24;
    };
    for (int table = 0; table < 200; ++table) {
        // The size runs from 0 to 300, so empty and single-row tables can occur too.
        std::vector<MIB_TCPROW> rows(std::uniform_int_distribution<int>(0, 300)(random));
        for (MIB_TCPROW& r : rows) {
            r.dwState = pick({1, 2, 5, 11});
            r.dwLocalAddr = inet_addr(pickText({"127.0.0.1", "10.0.0.1", "10.0.1.0", "192.168.0.1"}));
            // Ports 1 and 256 are each other's byte swap, so a sort that compared the raw fields
            // would put them the wrong way round.
            r.dwLocalPort = htons(std::uint16_t(pick({139, 445, 256, 1, 65535})));
            r.dwRemoteAddr = inet_addr(pickText({"127.0.0.1", "10.0.255.1", "10.1.0.1", "10.0.0.2", "0.0.0.0"}));
            r.dwRemotePort = htons(std::uint16_t(pick({0, 1, 255, 256, 40000, 40001})));
        }
        std::vector<MIB_TCPROW> expected = rows;
        // std::sort may reorder equal elements, but the key covers all five fields, so rows that
        // tie are identical in every byte and the expected table is still unique.
        std::sort(expected.begin(), expected.end(), [&](const MIB_TCPROW& a, const MIB_TCPROW& b) {
            auto key = [&](const MIB_TCPROW& r) {
                return std::tuple(number(r.dwLocalAddr), ntohs(std::uint16_t(r.dwLocalPort)), number(r.dwRemoteAddr),
                                  ntohs(std::uint16_t(r.dwRemotePort)), r.dwState);
            };
            return key(a) < key(b);
        });
        SortTcpRows(rows);
        ASSERT_EQ(rows.size(), expected.size());
        // Stops at the first wrong row, since one misplaced row usually shifts many after it.
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(std::memcmp(&rows[i], &expected[i], sizeof rows[i]), 0) << "table " << table << ", row " << i;
    }
}

TEST(SockDiagTable, SizeQueryAndBufferAnswers)
{
    // No connections: the query still answers 122, with room for the count.
    std::uint32_t size = 0;
    // A null table with a size of 0 is the usual first call: it fails on purpose and writes the
    // needed size.
    EXPECT_EQ(FillTcpTable({}, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 4u);
    TcpTableBuffer empty(size);
    EXPECT_EQ(FillTcpTable({}, empty.Table(), &size), NO_ERROR);
    EXPECT_TRUE(empty.Rows().empty());

    // The values are plain numbers and not real addresses, because filling the table only copies
    // rows. Their being distinct shows whether a field ends up in the right place.
    const std::vector<MIB_TCPROW> rows = {{5, 1, 2, 3, 4}, {2, 5, 6, 0, 0}};
    size = 0;
    EXPECT_EQ(FillTcpTable(rows, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    // The count takes 4 bytes and each row 20, so two rows need 44.
    EXPECT_EQ(size, 4u + 2 * 20);

    // One byte less than needed, 43, is the closest case that must still be refused.
    std::uint32_t small = size - 1;
    TcpTableBuffer tooSmall(small);
    EXPECT_EQ(FillTcpTable(rows, tooSmall.Table(), &small), ERROR_INSUFFICIENT_BUFFER);
    // The refused call replaces 43 with the size required, so the caller can allocate again and
    // retry.
    EXPECT_EQ(small, 44u);

    TcpTableBuffer buffer(size);
    EXPECT_EQ(FillTcpTable(rows, buffer.Table(), &size), NO_ERROR);
    ASSERT_EQ(buffer.Rows().size(), 2u);
    // The second row's local port is read back to show that rows follow each other at the right
    // distance after the count.
    EXPECT_EQ(buffer.Rows()[1].dwLocalPort, 6u);
    // Without a size pointer the buffer's room is unknown, so the call is refused even though the
    // buffer itself would do.
    EXPECT_EQ(FillTcpTable(rows, buffer.Table(), nullptr), ERROR_INVALID_PARAMETER);
}

// A buffer whose count claims more rows than it has room for yields only
// the rows that fit.
TEST(SockDiagTable, BufferRowsNeverPassTheBuffer)
{
    // Room for exactly one row. The count is then overwritten with 1000, as if the table had grown
    // beyond the buffer.
    TcpTableBuffer buffer(TcpTableSize(1));
    buffer.Table()->dwNumEntries = 1000;
    EXPECT_EQ(buffer.Rows().size(), 1u);
    // Two bytes cannot even hold the four-byte count, so the answer has to be no rows.
    TcpTableBuffer tiny(2);
    EXPECT_TRUE(tiny.Rows().empty());
}

TEST(SockDiagErrors, ErrnoBecomesAWin32CodeWithAText)
{
    // EPERM and EACCES share code 5, so the mapping cannot be reversed. ENOENT becomes 1168,
    // "Element not found", and not the file error 2.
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
    // Each text ends in a carriage return and line feed, which callers receive as part of the
    // message. Code 4242 has no entry and shows the fallback, with the number in decimal.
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
