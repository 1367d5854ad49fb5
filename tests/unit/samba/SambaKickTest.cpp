// Which smbcontrol messages a kick of a computer text sends, over real
// smbstatus answers, and how the kick finds out whether the client went.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SambaServer.h"
#include "platform/linux/SambaKick.h"
#include "platform/linux/SambaServer.h"

namespace platform = vardolin::platform;
using platform::ERROR_ACCESS_DENIED;
using platform::ERROR_CAN_NOT_COMPLETE;
using platform::ReadingLevel;
using namespace vardolin::platform::samba;

namespace {

Snapshot Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    Snapshot snap;
    std::string why;
    EXPECT_TRUE(ParseStatus(text.str(), snap, why)) << path << ": " << why;
    return snap;
}

// Port 445 clients (named by their address) and a NetBIOS client
// "myclientnb", all from 127.0.0.1.
Snapshot SharedSample()
{
    return Load(std::string(VARDOLIN_FIXTURES) + "/smbstatus/06_port445_and_139_netbios_name.json");
}

// A real server with, by pid:
//   30019 "127.0.0.1"  from 127.0.0.1 (port 445)
//   30013 "127.0.0.2"  from 127.0.0.1 (port 139, smbclient -n 127.0.0.2)
//   30012 "realpc"     from 127.0.0.2 (port 139)
//   30020 "127.0.0.3"  from 127.0.0.3 (port 445)
//   30526 "pc3"        from 127.0.0.3 (port 139)
Snapshot LookAlikeSample()
{
    return Load(std::string(VARDOLIN_SOURCE_DIR) +
                "/tests/unit/samba/fixtures/14_netbios_name_like_another_address.json");
}

Session S(std::uint64_t pid, const std::string& machine, const std::string& hostname)
{
    Session s;
    s.sessionId = std::to_string(pid * 3);
    s.server = {pid, pid * 7};
    s.uid = 1000;
    s.username = "u";
    s.remoteMachine = machine;
    s.hostname = hostname;
    return s;
}

std::vector<std::uint64_t> PlannedPids(const KickPlan& p)
{
    std::vector<std::uint64_t> v;
    for (const auto& k : p.sessions)
        v.push_back(k.server.pid);
    return v;
}

using Resolver = std::function<std::vector<std::string>(const std::string&)>;

struct PlanCase {
    std::string client;
    std::vector<std::string> addresses;   // kill-client-ip
    std::vector<std::uint64_t> pids;      // shutdown
    std::vector<std::uint64_t> sessions;  // by the pid that serves each
};

void ExpectPlans(const Snapshot& snap, std::uint64_t mainPid, const Resolver& resolver,
                 const std::vector<PlanCase>& cases)
{
    for (const auto& c : cases) {
        const KickPlan p = PlanKick(snap, c.client, mainPid, resolver);
        EXPECT_EQ(p.addresses, c.addresses) << c.client;
        EXPECT_EQ(p.pids, c.pids) << c.client;
        EXPECT_EQ(PlannedPids(p), c.sessions) << c.client;
    }
}

}  // namespace

TEST(SambaKickPlan, AnAddressLikeNameIsShownAndEndedByWhereItComesFromNeverByTheAddressItNames)
{
    const Snapshot snap = LookAlikeSample();
    ASSERT_EQ(snap.sessions.size(), 5u);
    const Resolver resolver = [](const std::string& name) {
        if (name == "one.example")
            return std::vector<std::string>{"127.0.0.1"};
        if (name == "two.example")
            return std::vector<std::string>{"127.0.0.2"};
        if (name == "three.example")
            return std::vector<std::string>{"::1", "127.0.0.3"};
        return std::vector<std::string>{};
    };
    ExpectPlans(snap, 29573, resolver,
                {
                    // The client that calls itself 127.0.0.2 comes from
                    // 127.0.0.1 and is shown so: nobody is shown as
                    // 127.0.0.2, and realpc, the computer that really is
                    // 127.0.0.2, is never cut off by that text.
                    {"127.0.0.2", {}, {}, {}},
                    {"two.example", {}, {}, {}},
                    {"127.0.0.1", {"127.0.0.1"}, {}, {30013, 30019}},
                    {"one.example", {"127.0.0.1"}, {}, {30013, 30019}},
                    {"realpc", {}, {30012}, {30012}},
                    {"REALPC", {}, {30012}, {30012}},
                    // An address that is where its session comes from ends
                    // that whole computer (pc3 with it).
                    {"127.0.0.3", {"127.0.0.3"}, {}, {30020}},
                    {"pc3", {}, {30526}, {30526}},
                    {"three.example", {"127.0.0.3"}, {}, {30020}},
                    // Nobody of that text, whoever connects from there.
                    {"127.0.0.9", {}, {}, {}},
                    {"vardolinsrv", {}, {}, {}},
                    {"", {}, {}, {}},
                });
}

// What the grid, the log and the events get: a name that reads as an
// address gives way to the real peer; a real name stays, its peer beside it.
TEST(SambaSessionRecords, TheComputerIsTheRealPeerUnlessTheClientGaveARealName)
{
    const Snapshot snap = LookAlikeSample();
    // remote_machine -> shown name, peer (full and restricted readings)
    std::map<std::string, std::vector<std::string>> byName;
    FileIds ids;
    const auto full = ReadingOf(snap, ReadingLevel::Full, ids, *snap.timestamp, nullptr, nullptr);
    const auto restricted = ReadingOf(snap, ReadingLevel::Restricted, ids, *snap.timestamp, nullptr, nullptr);
    ASSERT_EQ(full.sessions.size(), snap.sessions.size());
    ASSERT_EQ(restricted.sessions.size(), snap.sessions.size());
    for (std::size_t i = 0; i < snap.sessions.size(); ++i) {
        EXPECT_EQ(full.sessions[i].computer, snap.sessions[i].remoteMachine);  // the claim is kept as given
        byName[snap.sessions[i].remoteMachine] = {full.sessions[i].shownName, full.sessions[i].peerAddress,
                                                  restricted.sessions[i].shownName, restricted.sessions[i].peerAddress};
    }
    const std::map<std::string, std::vector<std::string>> want = {
        {"127.0.0.1", {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}},
        {"127.0.0.2", {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}},
        {"realpc", {"realpc", "127.0.0.2", "realpc", "127.0.0.2"}},
        {"127.0.0.3", {"127.0.0.3", "127.0.0.3", "127.0.0.3", "127.0.0.3"}},
        {"pc3", {"pc3", "127.0.0.3", "pc3", "127.0.0.3"}},
    };
    EXPECT_EQ(byName, want);

    struct Case {
        std::string machine, hostname, shown;
    };
    for (const Case& c : std::vector<Case>{
             {"10.0.0.5", "ipv4:10.0.0.9:139", "10.0.0.9"},
             {"0:0::1", "ipv6:::1:445", "::1"},
             {"10.0.0.5", "ipv6:fe80::1:139", "fe80::1"},
             {"10.0.0.5", "", "10.0.0.5"},  // no peer known: as given
             {"10.0.0.5", "nbt:10.0.0.9:139", "10.0.0.5"},
             {"10.0.0.5 ", "ipv4:10.0.0.9:139", "10.0.0.5 "},  // not an address: a name
             {"PC7", "ipv4:10.0.0.9:139", "PC7"},
         })
        EXPECT_EQ(ShownComputer(S(5, c.machine, c.hostname)), c.shown) << c.machine << " " << c.hostname;
}

TEST(SambaKickPlan, PortFourFortyFiveClientsGoByAddressAndANetbiosNameByItsSmbd)
{
    ExpectPlans(SharedSample(), 1, nullptr,
                {
                    {"127.0.0.1", {"127.0.0.1"}, {}, {10579, 10580}},
                    {"MyClientNB", {}, {10581}, {10581}},
                    {"10.1.2.3", {}, {}, {}},
                });
}

TEST(SambaKickPlan, WithoutAKnownPeerOnlyTheSessionsOwnSmbdEnds)
{
    Snapshot snap;
    snap.sessions = {S(100, "10.1.2.3", ""),                   // no hostname field
                     S(101, "10.1.2.4", "ipv4:10.1.2.4"),      // no port
                     S(102, "10.1.2.5", "nbt:10.1.2.5:139"),   // not an IP family
                     S(103, "::1", "ipv6:::1:445"),            // known: by address
                     S(104, "10.1.2.6", "ipv4:10.1.2.6:445"),  // known, but served by the main smbd
                     S(1, "mainpc", "ipv4:10.9.9.9:139"),      // a record naming the main smbd
                     S(0, "zeropc", "ipv4:10.9.9.8:139")};
    ExpectPlans(snap, 1, nullptr,
                {
                    {"10.1.2.3", {}, {100}, {100}},
                    {"10.1.2.4", {}, {101}, {101}},
                    {"10.1.2.5", {}, {102}, {102}},
                    {"0:0::1", {"::1"}, {}, {103}},
                    {"10.1.2.6", {"10.1.2.6"}, {}, {104}},
                    // Planned, so that the kick says they stayed, but never
                    // a shutdown to the whole server.
                    {"mainpc", {}, {}, {1}},
                    {"zeropc", {}, {}, {0}},
                });
}

TEST(SambaKickPlan, HostileNamesOnlyTakePartInTheComparison)
{
    Snapshot snap;
    const std::vector<std::string> names = {"pc 7",        "a\"b'c",         "x;reboot", "$(id)",       "`id`",
                                            "line\nbreak", "127.0.0.1 ; id", "-s",       "127.0.0.1\n", "127.0.0.2"};
    for (const auto& n : names)
        snap.sessions.push_back(
            S(200 + snap.sessions.size(), n, "ipv4:127.0.0.1:4000" + std::to_string(snap.sessions.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const KickPlan p = PlanKick(snap, names[i], 1, [](const std::string&) { return std::vector<std::string>{}; });
        EXPECT_TRUE(p.addresses.empty()) << names[i];
        // A name that reads as an address is shown by the real peer, so
        // nobody is kicked by the text it chose.
        const auto want = CanonicalAddress(names[i]) ? std::vector<std::uint64_t>{}
                                                     : std::vector<std::uint64_t>{200 + i};
        EXPECT_EQ(p.pids, want) << names[i];
    }
    EXPECT_FALSE(CanonicalAddress("127.0.0.1 ; id"));
    EXPECT_FALSE(CanonicalAddress("127.0.0.1\n"));
    EXPECT_EQ(CanonicalAddress("0:0::ffff:127.0.0.2"), "::ffff:127.0.0.2");
}

namespace {

// A server whose sessions go after a given number of rereads (never when
// negative), seen through the kick's steps.
struct FakeServer {
    Snapshot snap;
    int goneAfter = 1;
    std::uint32_t sendResult = 0u;
    std::uint32_t rereadResult = 0u;
    std::map<std::uint64_t, bool> serving;  // pids that still serve; others do
    std::vector<std::vector<std::string>> sent;
    int rereads = 0, sleeps = 0;
    std::int64_t clock = 0;

    KickSteps Steps()
    {
        KickSteps s;
        s.servesAClient = [this](std::uint64_t pid) {
            auto it = serving.find(pid);
            return it == serving.end() || it->second;
        };
        s.send = [this](const std::vector<std::string>& m, std::string& why) {
            sent.push_back(m);
            if (sendResult != 0u)
                why = "smbcontrol said no";
            return sendResult;
        };
        s.reread = [this](Snapshot& out, std::string& why) {
            ++rereads;
            clock += 40;  // smbstatus takes its time
            if (rereadResult != 0u) {
                why = "smbstatus said no";
                return rereadResult;
            }
            out = snap;
            if (goneAfter >= 0 && rereads >= goneAfter)
                out.sessions.clear();
            return 0u;
        };
        s.nowMs = [this] { return clock; };
        s.sleepMs = [this](int ms) {
            ++sleeps;
            clock += ms;
        };
        return s;
    }
};

}  // namespace

TEST(SambaKickCarryOut, SuccessOnlyOnceTheServerNoLongerListsTheClient)
{
    constexpr std::uint32_t kFailed = platform::kServerInternalError;
    const Snapshot snap = LookAlikeSample();
    // A client known by its name: ended through its own smbd, 30012.
    const KickPlan spoofer = PlanKick(snap, "realpc", 29573, nullptr);
    ASSERT_EQ(spoofer.pids, std::vector<std::uint64_t>{30012});
    const KickPlan both = PlanKick(snap, "127.0.0.3", 29573, nullptr);
    KickPlan mixed = both;  // an address and a pid in one plan
    mixed.pids = spoofer.pids;
    mixed.sessions.push_back(spoofer.sessions[0]);
    const KickPlan unreachable = PlanKick(snap, "realpc", 30012, nullptr);  // only the "main" smbd serves it

    using Messages = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        KickPlan plan;
        int goneAfter;
        std::uint32_t sendResult, rereadResult;
        std::map<std::uint64_t, bool> serving;
        std::uint32_t want;
        Messages sent;
        int rereads;
        bool whySaid;
    };
    const Messages toSpoofer = {{"30012", "shutdown"}};
    const std::vector<Case> cases = {
        {"gone at the first look", spoofer, 1, 0, 0, {}, 0u, toSpoofer, 1, false},
        {"gone at the third look", spoofer, 3, 0, 0, {}, 0u, toSpoofer, 3, false},
        {"addresses first, then pids",
         mixed,
         1,
         0,
         0,
         {},
         0u,
         {{"smbd", "kill-client-ip", "127.0.0.3"}, {"30012", "shutdown"}},
         1,
         false},
        {"still there when the wait ends", spoofer, -1, 0, 0, {}, ERROR_CAN_NOT_COMPLETE, toSpoofer, 37, true},
        {"smbcontrol fails", spoofer, 1, kFailed, 0, {}, kFailed, toSpoofer, 0, true},
        {"smbcontrol refuses", spoofer, 1, ERROR_ACCESS_DENIED, 0, {}, ERROR_ACCESS_DENIED, toSpoofer, 0, true},
        {"the server cannot be read again", spoofer, 1, 0, kFailed, {}, kFailed, toSpoofer, 1, true},
        {"its smbd ended by itself", spoofer, 1, 0, 0, {{30012, false}}, platform::kClientNotFound, {}, 1, false},
        {"its smbd ended, the record stays", spoofer, -1, 0, 0, {{30012, false}}, ERROR_CAN_NOT_COMPLETE, {}, 1, true},
        {"no smbd of its own to end", unreachable, -1, 0, 0, {}, ERROR_CAN_NOT_COMPLETE, {}, 1, true},
        {"nobody to kick", KickPlan{}, 1, 0, 0, {}, platform::kClientNotFound, {}, 0, false},
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.snap = snap;
        server.goneAfter = c.goneAfter;
        server.sendResult = c.sendResult;
        server.rereadResult = c.rereadResult;
        server.serving = c.serving;
        std::string why = "stale";
        EXPECT_EQ(CarryOutKick(c.plan, server.Steps(), why), c.want) << c.what;
        EXPECT_EQ(server.sent, c.sent) << c.what;
        EXPECT_EQ(server.rereads, c.rereads) << c.what;
        EXPECT_EQ(!why.empty(), c.whySaid) << c.what << ": " << why;
        // Every wait is bounded in time and in count.
        EXPECT_LE(server.clock, kKickWaitMs + kKickRecheckMs + 40) << c.what;
        EXPECT_LE(server.rereads, kKickMaxChecks) << c.what;
    }
}

TEST(SambaKickCarryOut, TheReasonNamesHowManySessionsStayed)
{
    const Snapshot snap = SharedSample();
    FakeServer server;
    server.snap = snap;
    server.goneAfter = -1;
    std::string why;
    EXPECT_EQ(CarryOutKick(PlanKick(snap, "127.0.0.1", 1, nullptr), server.Steps(), why), ERROR_CAN_NOT_COMPLETE);
    EXPECT_EQ(why, "2 of 2 sessions of the client still connected after smbcontrol");

    // A slow server: the count of looks is smaller, the time bound holds.
    FakeServer slow;
    slow.snap = snap;
    slow.goneAfter = -1;
    KickSteps steps = slow.Steps();
    auto reread = steps.reread;
    steps.reread = [&](Snapshot& out, std::string& w) {
        slow.clock += 2000;
        return reread(out, w);
    };
    EXPECT_EQ(CarryOutKick(PlanKick(snap, "myclientnb", 1, nullptr), steps, why), ERROR_CAN_NOT_COMPLETE);
    EXPECT_EQ(slow.rereads, 3);

    // Sessions another smbd serves keep the kick from saying more than it
    // knows: only the planned ones count.
    FakeServer partly;
    partly.snap = snap;
    partly.goneAfter = -1;
    KickSteps some = partly.Steps();
    some.reread = [&](Snapshot& out, std::string&) {
        ++partly.rereads;
        out = snap;
        std::erase_if(out.sessions, [](const Session& s) { return s.server.pid == 10581; });
        return 0u;
    };
    EXPECT_EQ(CarryOutKick(PlanKick(snap, "myclientnb", 1, nullptr), some, why), 0u);
    EXPECT_EQ(partly.rereads, 1);
}
