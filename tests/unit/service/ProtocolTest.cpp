// The wire: what a request may be, what is refused and with which error, and
// that every name crosses as data, whatever characters it holds.
#include <gtest/gtest.h>

#include <string>

#include "fakes/FakeTcpTable.h"
#include "platform/AddressText.h"
#include "service/Protocol.h"
#include "service/Rights.h"

namespace vardolin::service {
namespace {

using platform::FILE_INFO_3;
using platform::SESSION_INFO_10;
using platform::SESSION_INFO_502;

struct Refused {
    const char* line;
    const char* error;
};

TEST(ProtocolTest, MalformedRequestsAreRefusedWithTheirError)
{
    const Refused cases[] = {
        {"", "malformed"},
        {"garbage", "malformed"},
        {"[1,2]", "malformed"},
        {"\"text\"", "malformed"},
        {"{\"op\":\"hello\"}", "malformed"},                      // no version
        {"{\"v\":\"1\",\"op\":\"hello\"}", "malformed"},          // version as text
        {"{\"v\":2,\"op\":\"hello\"}", "unsupported-version"},
        {"{\"v\":1}", "malformed"},                               // no op
        {"{\"v\":1,\"op\":7}", "malformed"},
        {"{\"v\":1,\"op\":\"shutdown\"}", "unknown-op"},
        {"{\"v\":1,\"op\":\"session-del\"}", "malformed"},        // no client
        {"{\"v\":1,\"op\":\"session-del\",\"client\":\"\"}", "malformed"},
        {"{\"v\":1,\"op\":\"session-del\",\"client\":[\"x\"]}", "malformed"},
        {"{\"v\":1,\"op\":\"tcp-del\"}", "malformed"},
        {"{\"v\":1,\"op\":\"tcp-del\",\"row\":{\"state\":12,\"localAddr\":1,\"localPort\":2,\"remoteAddr\":3}}",
         "malformed"},
        {"{\"v\":1,\"op\":\"tcp-del\",\"row\":{\"state\":12,\"localAddr\":4294967296,\"localPort\":2,"
         "\"remoteAddr\":3,\"remotePort\":4}}",
         "malformed"},  // beyond 32 bits
        {"{\"v\":1,\"op\":\"tcp-del\",\"row\":{\"state\":-12,\"localAddr\":1,\"localPort\":2,\"remoteAddr\":3,"
         "\"remotePort\":4}}",
         "malformed"},
        {"{\"v\":1,\"op\":\"tcp-del\",\"row\":{\"state\":12.5,\"localAddr\":1,\"localPort\":2,\"remoteAddr\":3,"
         "\"remotePort\":4}}",
         "malformed"},
        {"{\"v\":1,\"op\":\"tcp6-del\"}", "malformed"},
        {"{\"v\":1,\"op\":\"tcp6-del\",\"row\":{\"state\":12,\"localAddr\":\"::1\",\"localScope\":0,"
         "\"localPort\":2,\"remoteAddr\":\"::1; rm\",\"remoteScope\":0,\"remotePort\":4}}",
         "malformed"},  // not an address
        {"{\"v\":1,\"op\":\"tcp6-del\",\"row\":{\"state\":12,\"localAddr\":1,\"localScope\":0,"
         "\"localPort\":2,\"remoteAddr\":\"::1\",\"remoteScope\":0,\"remotePort\":4}}",
         "malformed"},  // an address as a number
        {"{\"v\":1,\"op\":\"hello\"", "malformed"},  // cut off
        {"{\"v\":1,\"op\":\"hel\xffo\"}", "malformed"},  // not UTF-8
    };
    for (const Refused& c : cases) {
        const auto r = ParseRequest(c.line);
        const auto* e = std::get_if<RequestError>(&r);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->error, c.error) << c.line;
    }
}

TEST(ProtocolTest, DeepNestingAndHugeLinesAreRefusedBeforeParsing)
{
    const std::string deep = "{\"v\":1,\"op\":\"hello\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    auto r = ParseRequest(deep);
    ASSERT_TRUE(std::holds_alternative<RequestError>(r));
    EXPECT_EQ(std::get<RequestError>(r).error, "too-large");

    const std::string nested = "{\"v\":1,\"op\":\"hello\",\"x\":" + std::string(20, '[') + std::string(20, ']') + "}";
    r = ParseRequest(nested);
    ASSERT_TRUE(std::holds_alternative<RequestError>(r));
    EXPECT_EQ(std::get<RequestError>(r).error, "malformed");

    // Brackets inside a string are text, not nesting.
    const std::string inText = "{\"v\":1,\"id\":4,\"op\":\"session-del\",\"client\":\"\\\\\\\\" + std::string(50, '[') + "\"}";
    r = ParseRequest(inText);
    ASSERT_TRUE(std::holds_alternative<Request>(r));
    EXPECT_EQ(std::get<Request>(r).client, "\\\\" + std::string(50, '['));
}

TEST(ProtocolTest, TheIdOfARefusedRequestIsEchoedWhenItCanBeRead)
{
    const auto r = ParseRequest("{\"v\":1,\"id\":41,\"op\":\"nope\"}");
    ASSERT_TRUE(std::holds_alternative<RequestError>(r));
    EXPECT_EQ(std::get<RequestError>(r).id, 41);
    const auto line = ErrorAnswer(41, "unknown-op", "no such op");
    const auto a = ParseAnswer(line.substr(0, line.size() - 1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, 41);
    EXPECT_EQ(a->error, "unknown-op");
}

// Names that would be syntax anywhere they were pasted into a text: quotes,
// braces, line breaks, a NUL, the separator of TCP rows, JSON of their own.
const std::string kHostile[] = {
    "PC\"1",
    "}{\"v\":1,\"op\":\"session-del\",\"client\":\"\\\\\\\\X\"}",
    "line\nbreak\r\n",
    std::string("nul\0inside", 10),
    "80»445",
    "Árvíztűrő tükörfúrógép",
    "\\\\ESCAPED\\",
};

TEST(ProtocolTest, NamesFromTheNetworkCrossAsData)
{
    for (const std::string& name : kHostile) {
        const auto req = SessionDelRequest(9, "\\\\" + name);
        ASSERT_EQ(req.find('\n'), req.size() - 1) << "one request, one line";
        const auto parsed = ParseRequest(std::string_view(req).substr(0, req.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Request>(parsed));
        EXPECT_EQ(std::get<Request>(parsed).op, Op::SessionDel);
        EXPECT_EQ(std::get<Request>(parsed).client, "\\\\" + name);

        ServerReading r;
        SESSION_INFO_502 s;
        s.sesi502_cname = name;
        s.sesi502_username = name;
        s.sesi502_num_opens = 3;
        s.sesi502_time = 61;
        s.sesi502_peer = "127.0.0.9";
        r.sessions502 = {s};
        r.sessions10 = {SESSION_INFO_10{name, name, 61, 0, "::1"}};
        FILE_INFO_3 f;
        f.fi3_id = 7;
        f.fi3_pathname = "/srv/" + name;
        f.fi3_username = name;
        r.files = {f};
        const auto line = ReadingAnswer(5, r);
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        const auto a = ParseAnswer(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(a && a->reading);
        ASSERT_EQ(a->reading->sessions502.size(), 1u);
        EXPECT_EQ(a->reading->sessions502[0].sesi502_cname, name);
        EXPECT_EQ(a->reading->sessions502[0].sesi502_num_opens, 3u);
        EXPECT_EQ(a->reading->sessions10[0].sesi10_username, name);
        // The real peer crosses beside the client's own name.
        EXPECT_EQ(a->reading->sessions502[0].sesi502_peer, "127.0.0.9");
        EXPECT_EQ(a->reading->sessions10[0].sesi10_peer, "::1");
        EXPECT_EQ(a->reading->files[0].fi3_pathname, "/srv/" + name);
        EXPECT_EQ(a->reading->files[0].fi3_id, 7u);
    }
}

// A close crosses the wire in the fields the protocol has always had: the
// state 12, IPv4 addresses as numbers in network order, ports in network
// order in the low 16 bits; IPv6 addresses as text with their scopes.
TEST(ProtocolTest, AConnectionsCloseCrossesWithEveryField)
{
    const platform::Connection v4 = fakes::TcpRow(5, "127.0.0.1", 445, "255.255.255.255", 80);
    const platform::Connection v6 = fakes::Tcp6Row(5, "2001:db8::1", 445, "fe80::a:b", 80);
    struct Case {
        platform::Connection sent;
        Op op;
        const char* wire;
    } cases[] = {
        {v4, Op::TcpDel, R"({"localAddr":16777343,"localPort":48385,"remoteAddr":4294967295,"remotePort":20480,"state":12})"},
        {v6, Op::Tcp6Del, R"({"localAddr":"2001:db8::1","localPort":48385,"localScope":0,"remoteAddr":"fe80::a:b","remotePort":20480,"remoteScope":0,"state":12})"},
    };
    cases[1].sent.remote.scope = 3;
    cases[1].wire = R"({"localAddr":"2001:db8::1","localPort":48385,"localScope":0,"remoteAddr":"fe80::a:b","remotePort":20480,"remoteScope":3,"state":12})";
    for (const Case& c : cases) {
        const auto req = TcpDelRequest(3, c.sent);
        EXPECT_NE(req.find(std::string("\"row\":") + c.wire), std::string::npos) << req;
        const auto parsed = ParseRequest(std::string_view(req).substr(0, req.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << req;
        const Request& got = std::get<Request>(parsed);
        EXPECT_EQ(got.op, c.op);
        EXPECT_EQ(got.tcpState, kCloseState);
        EXPECT_TRUE(got.connection.SameEndpoints(c.sent)) << req;
    }
}

TEST(ProtocolTest, AnswersThatAreNotOfThisProtocolAreNotTaken)
{
    for (const char* line : {"", "{}", "{\"v\":2,\"code\":0}", "{\"v\":1}", "{\"v\":1,\"code\":-1}",
                             "{\"v\":1,\"access\":\"root\"}", "{\"v\":1,\"reading\":{\"result\":0}}",
                             "{\"v\":1,\"reading\":{\"result\":0,\"sessions502\":{\"result\":0,\"rows\":[{}]},"
                             "\"sessions10\":{\"result\":0,\"rows\":[]},\"files\":{\"result\":0,\"rows\":[]}}}"})
        EXPECT_FALSE(ParseAnswer(line)) << line;
}

TEST(RightsTest, RootAndTheGroupsMembersHaveTheFullRight)
{
    struct Case {
        std::uint32_t uid;
        std::vector<std::uint32_t> groups;
        std::optional<std::uint32_t> group;
        Access want;
    };
    const Case cases[] = {
        {0, {}, std::nullopt, Access::Full},           // root, even without the group
        {0, {0}, 990, Access::Full},
        {1000, {1000, 990, 27}, 990, Access::Full},     // a supplementary group
        {1000, {990}, 990, Access::Full},               // the primary group
        {1000, {1000, 27}, 990, Access::Restricted},
        {1000, {1000, 990}, std::nullopt, Access::Restricted},  // the group does not exist
        {990, {1000}, 990, Access::Restricted},         // a uid equal to the gid is no membership
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessFor(c.uid, c.groups, c.group), c.want) << c.uid;
}

}  // namespace
}  // namespace vardolin::service
