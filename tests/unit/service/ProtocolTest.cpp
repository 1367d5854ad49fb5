// The wire: what a request may be, what is refused and with which error, and
// that every name crosses as data, whatever characters it holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fakes/FakeTcpTable.h"
#include "platform/AddressText.h"
#include "service/Protocol.h"
#include "service/Rights.h"
#include "service/ServerReading.h"

namespace vardolin::service {
namespace {

// Checks the line protocol from both ends: the builders make requests and answers as one line of
// JSON, ParseRequest and ParseAnswer read them back, and the tests compare the fields.
// ParseRequest gives either a Request or a RequestError with its error word, while ParseAnswer
// gives an empty result for a line it does not take. A built line ends in a line break, which the
// tests cut off before parsing. Hand-written lines cover what the builders would not produce:
// broken requests and the answers of an older service. The last test is apart from the wire and
// checks how AccessFor decides between full and restricted rights.
struct Refused {
    const char* line;
    const char* error;
};

TEST(ProtocolTest, MalformedRequestsAreRefusedWithTheirError)
{
    // The error word depends on what is wrong: a version that is a number but not 1 is
    // unsupported-version, an op that is text but not known is unknown-op, and anything of the
    // wrong shape is malformed. The last includes a known op whose own fields are missing, empty,
    // of the wrong type or out of range, such as 4294967296, one more than 32 bits hold.
    const Refused cases[] = {
        {"", "malformed"},
        {"garbage", "malformed"},
        {"[1,2]", "malformed"},
        {"\"text\"", "malformed"},
        {"{\"op\":\"hello\"}", "malformed"},              // no version
        {"{\"v\":\"1\",\"op\":\"hello\"}", "malformed"},  // version as text
        {"{\"v\":2,\"op\":\"hello\"}", "unsupported-version"},
        {"{\"v\":1}", "malformed"},  // no op
        {"{\"v\":1,\"op\":7}", "malformed"},
        {"{\"v\":1,\"op\":\"shutdown\"}", "unknown-op"},
        {"{\"v\":1,\"op\":\"session-del\"}", "malformed"},  // no client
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
         "malformed"},                                   // an address as a number
        {"{\"v\":1,\"op\":\"hello\"", "malformed"},      // cut off
        {"{\"v\":1,\"op\":\"hel\xffo\"}", "malformed"},  // not UTF-8
    };
    for (const Refused& c : cases) {
        const auto r = ParseRequest(c.line);
        const auto* e = std::get_if<RequestError>(&r);
        // A null pointer means the line was accepted as a request. The test must stop here, as the
        // next line reads through e.
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->error, c.error) << c.line;
    }
}

TEST(ProtocolTest, DeepNestingAndHugeLinesAreRefusedBeforeParsing)
{
    // Balanced JSON of a little over 200,000 bytes. The expected error is the one for size, so the
    // length is judged before the nesting.
    const std::string deep = "{\"v\":1,\"op\":\"hello\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
                             "}";
    auto r = ParseRequest(deep);
    ASSERT_TRUE(std::holds_alternative<RequestError>(r));
    EXPECT_EQ(std::get<RequestError>(r).error, "too-large");

    // Twenty levels make a short line that passes the size limit, and the brackets balance, yet it
    // is refused as malformed.
    const std::string nested = "{\"v\":1,\"op\":\"hello\",\"x\":" + std::string(20, '[') + std::string(20, ']') + "}";
    r = ParseRequest(nested);
    ASSERT_TRUE(std::holds_alternative<RequestError>(r));
    EXPECT_EQ(std::get<RequestError>(r).error, "malformed");

    // Brackets inside a string are text, not nesting.
    const std::string inText = "{\"v\":1,\"id\":4,\"op\":\"session-del\",\"client\":\"\\\\\\\\" + std::string(50, '[') +
                               "\"}";
    r = ParseRequest(inText);
    ASSERT_TRUE(std::holds_alternative<Request>(r));
    // Four backslashes stand on the wire and decode to two. The fifty brackets after them come
    // back unchanged, where the same characters outside a string would be too deep.
    EXPECT_EQ(std::get<Request>(r).client, "\\\\" + std::string(50, '['));
}

TEST(ProtocolTest, TheIdOfARefusedRequestIsEchoedWhenItCanBeRead)
{
    // The request is readable up to its op, so the refusal still carries id 41 and the client can
    // tell which request it belongs to.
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
    "PC\"1",           "}{\"v\":1,\"op\":\"session-del\",\"client\":\"\\\\\\\\X\"}",
    "line\nbreak\r\n", std::string("nul\0inside", 10),
    "80»445",          "Árvíztűrő tükörfúrógép",
    "\\\\ESCAPED\\",
};

TEST(ProtocolTest, NamesFromTheNetworkCrossAsData)
{
    // The name with a NUL is built with its length of 10, since a plain literal would end at the
    // NUL and test only the three letters before it.
    for (const std::string& name : kHostile) {
        const auto req = SessionDelRequest(9, "\\\\" + name);
        // The first line break must also be the last character. A break inside the name that was
        // written raw, not escaped, would be found earlier and would split the request in two.
        ASSERT_EQ(req.find('\n'), req.size() - 1) << "one request, one line";
        const auto parsed = ParseRequest(std::string_view(req).substr(0, req.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Request>(parsed));
        EXPECT_EQ(std::get<Request>(parsed).op, Op::SessionDel);
        EXPECT_EQ(std::get<Request>(parsed).client, "\\\\" + name);

        // The name is put into each text field a client or user can influence: the session's names
        // and user, the share, the file's path and its user. The id 7 ties the tree and the file
        // to the session.
        platform::Reading r;
        r.takenAt = 1000;
        platform::Session s;
        s.id = "7";
        s.shownName = s.computer = name;
        s.user = name;
        s.openCount = 3;
        s.connectedSince = 1000 - 61;
        s.peerAddress = "127.0.0.9";
        s.peerPort = 445;
        r.sessions = {s};
        r.trees = {{"7", name, 940}};
        platform::OpenFile f;
        f.id = 7;
        f.path = "/srv/" + name;
        f.user = name;
        f.session = "7";
        r.files = {f};
        const auto line = ReadingAnswer(5, r);
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        const auto a = ParseAnswer(std::string_view(line).substr(0, line.size() - 1));
        // Both the answer and the reading in it are optional, so both are checked before anything
        // is read through them.
        ASSERT_TRUE(a && a->reading);
        ASSERT_EQ(a->reading->sessions.size(), 1u);
        const platform::Session& got = a->reading->sessions[0];
        EXPECT_EQ(got.shownName, name);
        EXPECT_EQ(got.computer, name);
        EXPECT_EQ(got.user, name);
        EXPECT_EQ(got.openCount, 3u);
        // The moments cross, not just a duration: taken at 1000 and connected since 939 gives 61
        // seconds, whatever the receiver's clock says.
        EXPECT_EQ(platform::SecondsConnected(*a->reading, got), 61u);
        // The real peer crosses beside the client's own name.
        EXPECT_EQ(got.peerAddress, "127.0.0.9");
        EXPECT_EQ(got.peerPort, 445);
        ASSERT_EQ(a->reading->trees.size(), 1u);
        EXPECT_EQ(a->reading->trees[0].share, name);
        ASSERT_EQ(a->reading->files.size(), 1u);
        EXPECT_EQ(a->reading->files[0].path, "/srv/" + name);
        EXPECT_EQ(a->reading->files[0].id, 7u);
        EXPECT_EQ(a->reading->files[0].session, "7");
    }
}

// The wire keeps the lists older windows and the Cockpit page read: the
// session list at both levels and the files, each with its result; a
// restricted reading refuses the full list and the files with 5.
TEST(ProtocolTest, AReadingKeepsTheListsOlderReadersTake)
{
    platform::Reading r;
    r.takenAt = 5000;
    platform::Session s;
    s.shownName = "PC1";
    s.user = "anna";
    s.openCount = 2;
    s.connectedSince = 5000 - 90;
    s.peerAddress = "10.0.0.5";
    r.sessions = {s};
    r.files = {{11, "", "anna", "/srv/a", 0}};
    // In the restricted case the reading as a whole still succeeds with 0 and the level 10 list
    // keeps its row; only the two refused lists carry 5. A failed reading repeats its code, 2114,
    // in every list, so a reader that looks at just one list sees the failure too.
    const struct {
        const char* what;
        platform::Reading reading;
        std::uint32_t result, r502, r10, rFiles;
        std::size_t rows502, rows10, files;
    } cases[] = {
        {"full", r, 0, 0, 0, 0, 1, 1, 1},
        {"restricted", RestrictedView(r), 0, 5, 0, 5, 0, 1, 0},
        {"failed", UnreadableReading(2114, "smbd is not running"), 2114, 2114, 2114, 2114, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto line = ReadingAnswer(1, c.reading);
        // The line break at the end is white space to the JSON parser, so the line need not be cut
        // here as it is for ParseAnswer.
        const auto j = nlohmann::json::parse(line);
        const auto& w = j.at("reading");
        EXPECT_EQ(w.at("result"), c.result) << c.what;
        EXPECT_EQ(w.at("sessions502").at("result"), c.r502) << c.what;
        EXPECT_EQ(w.at("sessions10").at("result"), c.r10) << c.what;
        EXPECT_EQ(w.at("files").at("result"), c.rFiles) << c.what;
        ASSERT_EQ(w.at("sessions502").at("rows").size(), c.rows502) << c.what;
        ASSERT_EQ(w.at("sessions10").at("rows").size(), c.rows10) << c.what;
        ASSERT_EQ(w.at("files").at("rows").size(), c.files) << c.what;
        // Some cases have no rows. The count was asserted above, so row 0 exists whenever this is
        // entered.
        if (c.rows502) {
            const auto& row = w.at("sessions502").at("rows")[0];
            // These keys are what the older readers look up, so renaming or dropping one fails
            // here even if ParseAnswer still copes.
            for (const char* key : {"cname", "user", "opens", "time", "idle", "flags", "cltype", "transport", "peer"})
                EXPECT_TRUE(row.contains(key)) << key;
            // The older field is a duration, not a moment: 5000 - 4910 = 90 seconds.
            EXPECT_EQ(row.at("time"), 90);
            EXPECT_EQ(row.at("opens"), 2);
        }
        if (c.rows10) {
            const auto& row = w.at("sessions10").at("rows")[0];
            for (const char* key : {"cname", "user", "time", "idle", "peer"})
                EXPECT_TRUE(row.contains(key)) << key;
            EXPECT_EQ(row.at("time"), 90);
        }
        if (c.files) {
            for (const char* key : {"id", "perms", "locks", "path", "user"})
                EXPECT_TRUE(w.at("files").at("rows")[0].contains(key)) << key;
        }
        // And it reads back at the level it was sent.
        const auto back = ParseAnswer(std::string_view(line).substr(0, line.size() - 1), 99);
        ASSERT_TRUE(back && back->reading) << c.what;
        EXPECT_EQ(back->reading->level, c.reading.level) << c.what;
        EXPECT_EQ(back->reading->result.code, c.result) << c.what;
        // The level 10 count fits all three cases, 1, 1 and 0. The full list would not do, as it
        // is empty in a restricted reading that still has its session.
        EXPECT_EQ(back->reading->sessions.size(), c.rows10) << c.what;
    }
}

// A service of the older wire sends only the seconds connected and no
// typed fields: its reading is taken as of the moment it came.
TEST(ProtocolTest, AnOlderServicesReadingIsTakenAsOfItsArrival)
{
    const std::string line = "{\"v\":1,\"reading\":{\"result\":0,\"sessions502\":{\"result\":0,\"rows\":"
                             "[{\"cname\":\"PC1\",\"user\":\"anna\",\"opens\":1,\"time\":61}]},"
                             "\"sessions10\":{\"result\":0,\"rows\":[]},\"files\":{\"result\":0,\"rows\":"
                             "[{\"id\":4,\"path\":\"/a\",\"user\":\"anna\"}]},\"diag\":\"\"}}";
    // The second argument is the moment of arrival. The line has no taken_at, so this becomes the
    // time of the reading.
    const auto a = ParseAnswer(line, 10000);
    ASSERT_TRUE(a && a->reading);
    EXPECT_EQ(a->reading->takenAt, 10000);
    ASSERT_EQ(a->reading->sessions.size(), 1u);
    // The 61 seconds are counted back from the arrival, which gives 9939.
    EXPECT_EQ(a->reading->sessions[0].connectedSince, 10000 - 61);
    // The older row has only cname, so the computer's name is filled from it.
    EXPECT_EQ(a->reading->sessions[0].computer, "PC1");
    ASSERT_EQ(a->reading->files.size(), 1u);
    EXPECT_EQ(a->reading->files[0].id, 4u);
    // A moment no clock reaches is not taken either: differences of moments
    // stay within range.
    std::string far = line;
    // The first match is the result of the reading itself, not of a list in it, and the 11
    // characters replaced are put back with taken_at behind them.
    far.replace(far.find("\"result\":0,"), 11, "\"result\":0,\"taken_at\":-9000000000000000000,");
    const auto b = ParseAnswer(far, 10000);
    ASSERT_TRUE(b && b->reading);
    // The moment is a whole number that fits 64 bits, so it is turned down for its size alone, and
    // the arrival time is used as if the field were absent.
    EXPECT_EQ(b->reading->takenAt, 10000);
}

// A close crosses the wire in the fields the protocol has always had: the
// state 12, IPv4 addresses as numbers in network order, ports in network
// order in the low 16 bits; IPv6 addresses as text with their scopes.
TEST(ProtocolTest, AConnectionsCloseCrossesWithEveryField)
{
    // On a little-endian machine the bytes 127, 0, 0, 1 read as the number 0x0100007F, which is
    // 16777343. Port 445 is 0x01BD and with its bytes swapped 0xBD01, or 48385; port 80 becomes
    // 20480. The remote address is the largest 32-bit value, so a signed field on the way would
    // show.
    const platform::Connection v4 = fakes::TcpRow(5, "127.0.0.1", 445, "255.255.255.255", 80);
    const platform::Connection v6 = fakes::Tcp6Row(5, "2001:db8::1", 445, "fe80::a:b", 80);
    // wire is compared as exact text, keys in alphabetical order, so a change in how the row is
    // written fails even if the parser would still read it.
    struct Case {
        platform::Connection sent;
        Op op;
        const char* wire;
    } cases[] = {
        {v4, Op::TcpDel,
         R"({"localAddr":16777343,"localPort":48385,"remoteAddr":4294967295,"remotePort":20480,"state":12})"},
        {v6, Op::Tcp6Del,
         R"({"localAddr":"2001:db8::1","localPort":48385,"localScope":0,"remoteAddr":"fe80::a:b","remotePort":20480,"remoteScope":0,"state":12})"},
    };
    // The scope is set after the row is made, and the expected text is replaced to match. It goes
    // out as the plain number 3, without the byte swap the ports get, and the local scope stays 0.
    cases[1].sent.remote.scope = 3;
    cases[1].wire =
        R"({"localAddr":"2001:db8::1","localPort":48385,"localScope":0,"remoteAddr":"fe80::a:b","remotePort":20480,"remoteScope":3,"state":12})";
    for (const Case& c : cases) {
        const auto req = TcpDelRequest(3, c.sent);
        EXPECT_NE(req.find(std::string("\"row\":") + c.wire), std::string::npos) << req;
        const auto parsed = ParseRequest(std::string_view(req).substr(0, req.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << req;
        const Request& got = std::get<Request>(parsed);
        EXPECT_EQ(got.op, c.op);
        EXPECT_EQ(got.tcpState, kCloseState);
        // The text above proves the writing side; this proves that addresses, ports and scopes
        // come back from it as they were sent.
        EXPECT_TRUE(got.connection.SameEndpoints(c.sent)) << req;
    }
}

TEST(ProtocolTest, AnswersThatAreNotOfThisProtocolAreNotTaken)
{
    // A right version is not enough: an answer with nothing in it, a negative code, an access word
    // that is not known and a reading without its lists are all turned down. In the last line the
    // lists are there but one row is empty, and that single row costs the whole answer.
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
        // Empty when the group does not exist on the system, which leaves the full right to root
        // alone.
        std::optional<std::uint32_t> group;
        Access want;
    };
    // 990 is the group's gid throughout. Uid 0 has the full right before any group is looked at;
    // for others the gid must be among their own groups. A missing group must not widen the right,
    // so a member of 990 stays restricted when group is empty.
    const Case cases[] = {
        {0, {}, std::nullopt, Access::Full},  // root, even without the group
        {0, {0}, 990, Access::Full},
        {1000, {1000, 990, 27}, 990, Access::Full},  // a supplementary group
        {1000, {990}, 990, Access::Full},            // the primary group
        {1000, {1000, 27}, 990, Access::Restricted},
        {1000, {1000, 990}, std::nullopt, Access::Restricted},  // the group does not exist
        {990, {1000}, 990, Access::Restricted},                 // a uid equal to the gid is no membership
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessFor(c.uid, c.groups, c.group), c.want) << c.uid;
}

}  // namespace
}  // namespace vardolin::service
