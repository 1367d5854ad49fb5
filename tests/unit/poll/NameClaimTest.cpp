// A session's computer name is its client's own claim: a name on the
// exception list with an address makes a friend only of a session that
// really comes from that address, or from what the name resolves to now.
// The arrival line and the event say when the name did not match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ExceptionList.h"
#include "engine/Event.h"
#include "engine/Monitor.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;

namespace {

platform::Session From(const std::string& computer, const std::string& user, const std::string& peer)
{
    platform::Session r = S(computer, user, 0, 10);
    r.peerAddress = peer;
    return r;
}

class NameClaims : public PollTest {
protected:
    engine::Events told;

    void SetUp() override
    {
        PollTest::SetUp();
        config::ExceptionTable().Assign({{"FRIENDPC", "10.0.0.5"},
                                         {"HOSTPC", "10.0.0.6"},  // resolves to 10.0.0.7 as well
                                         {"NOADDRPC", ""},
                                         {"ANNA", ""}});
        resolver.names = {
            {"HOSTPC", fakes::Host{"hostpc.lan", {platform::inet_addr("10.0.0.6"), platform::inet_addr("10.0.0.7")}}}};
        QObject::connect(&monitor, &engine::Monitor::eventsHappened,
                         [this](const engine::Events& e) { told.insert(told.end(), e.begin(), e.end()); });
    }
    void TearDown() override
    {
        config::ExceptionTable().Clear();
        PollTest::TearDown();
    }
};

}  // namespace

TEST_F(NameClaims, ANameWithAnAddressMakesAFriendOnlyFromThatAddressOrWhatItResolvesTo)
{
    struct Case {
        std::vector<platform::Session> sessions;  // one identity
        bool isFriend;
        bool refused;
        std::string address;  // the arrival's
    };
    const std::vector<Case> cases = {
        {{From("FRIENDPC", "bela", "10.0.0.5")}, true, false, "10.0.0.5"},
        {{From("FRIENDPC", "bela", "10.0.0.9")}, false, true, "10.0.0.9"},
        {{From("friendpc", "bela", "10.0.0.9")}, false, true, "10.0.0.9"},  // names compare without case
        {{From("FRIENDPC", "bela", "")}, true, false, ""},                  // the server did not say: as given
        {{From("HOSTPC", "bela", "10.0.0.7")}, true, false, "10.0.0.7"},    // what the name resolves to now
        {{From("HOSTPC", "bela", "10.0.0.8")}, false, true, "10.0.0.8"},
        {{From("FRIENDPC", "bela", "fe80::5")}, false, true, "fe80::5"},
        {{From("NOADDRPC", "bela", "10.0.0.9")}, true, false, "10.0.0.9"},  // an entry without an address
        {{From("FRIENDPC", "anna", "10.0.0.9")}, true, true, "10.0.0.9"},   // a friend by the user all the same
        {{From("OTHERPC", "bela", "10.0.0.9")}, false, false, "10.0.0.9"},
        // The impostor beside the real one, under the same user: the identity
        // (whose flag all its rows share) is no friend by that name, and its
        // arrival is told with the impostor's address, whichever row is first.
        {{From("FRIENDPC", "bela", "10.0.0.9"), From("FRIENDPC", "bela", "10.0.0.5")}, false, true, "10.0.0.9"},
        {{From("FRIENDPC", "bela", "10.0.0.5"), From("FRIENDPC", "bela", "10.0.0.9")}, false, true, "10.0.0.9"},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const std::string what = "case " + std::to_string(n) + " " + c.sessions[0].shownName + " from " +
                                 c.sessions.back().peerAddress;
        told.clear();
        monitor.LiveSessions.reset();
        log::ClearLogFileName();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        config::Settings().LogLevel = config::LogInOut | config::LogFriends;
        server.sessions = c.sessions;
        monitor.PollSessions();
        ASSERT_TRUE(monitor.LiveSessions) << what;
        const engine::SessionTable& t = *monitor.LiveSessions;
        ASSERT_EQ(t.Count, int(c.sessions.size())) << what;
        for (int i = 0; i < t.Count; ++i)
            EXPECT_EQ(t.Friends[i], c.isFriend) << what << " row " << i;

        ASSERT_EQ(told.size(), 1u) << what;
        EXPECT_EQ(told[0].kind, engine::EventKind::Arrived) << what;
        EXPECT_EQ(told[0].isFriend, c.isFriend) << what;
        EXPECT_EQ(told[0].nameRefused, c.refused) << what;
        EXPECT_EQ(told[0].address, c.address) << what;

        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << what;
        const std::string line = "/" + c.sessions[0].shownName + "/" + c.sessions[0].user;
        if (c.refused)
            EXPECT_EQ(lines[0], line + " (a név nem egyezik a címével: " + c.address + ")") << what;
        else
            EXPECT_EQ(lines[0], line) << what;
    }
}

// The list changes between polls: the live rows' flags follow it, the
// refusal with them, without a new lookup on the window's thread.
TEST_F(NameClaims, AnEntryGivenLaterRefusesTheNameOfALiveSession)
{
    server.sessions = {From("LATEPC", "bela", "10.0.0.9")};
    monitor.PollSessions();
    ASSERT_TRUE(monitor.LiveSessions);
    EXPECT_FALSE(monitor.LiveSessions->Friends[0]);

    config::ExceptionTable().AddRow({"LATEPC", ""});  // no address: the name holds
    EXPECT_TRUE(monitor.LiveSessions->Friends[0]);
    EXPECT_FALSE(monitor.LiveSessions->NameRefused(0));

    const std::size_t lookups = resolver.nameLookups.size();
    config::ExceptionTable().SetCell(config::ExceptionTable().RowCount() - 1, config::rcAddress, "10.0.0.5");
    EXPECT_FALSE(monitor.LiveSessions->Friends[0]);
    EXPECT_TRUE(monitor.LiveSessions->NameRefused(0));
    EXPECT_EQ(resolver.nameLookups.size(), lookups);

    // The next poll asks the name, which now resolves to the peer.
    resolver.names.push_back({"LATEPC", fakes::Host{"latepc.lan", {platform::inet_addr("10.0.0.9")}}});
    monitor.PollSessions();
    EXPECT_FALSE(monitor.LiveSessions->NameRefused(0));
    monitor.RefreshFriends();
    EXPECT_TRUE(monitor.LiveSessions->Friends[0]);
}

// The real friend is here first; an impostor of the same name and user
// joins its identity. The identity keeps no friend flag past that.
TEST_F(NameClaims, AnImpostorJoiningAFriendAlreadyHereEndsItsFriendFlag)
{
    server.sessions = {From("FRIENDPC", "bela", "10.0.0.5")};
    monitor.PollSessions();
    ASSERT_TRUE(monitor.LiveSessions);
    EXPECT_TRUE(monitor.LiveSessions->Friends[0]);

    server.sessions = {From("FRIENDPC", "bela", "10.0.0.5"), From("FRIENDPC", "bela", "10.0.0.9")};
    monitor.PollSessions();
    const engine::SessionTable& t = *monitor.LiveSessions;
    ASSERT_EQ(t.Count, 2);
    EXPECT_FALSE(t.Friends[0]);
    EXPECT_FALSE(t.Friends[1]);
    EXPECT_TRUE(t.NameRefused(1));

    // The impostor gone, the real one is a friend again once the list asks.
    server.sessions = {From("FRIENDPC", "bela", "10.0.0.5")};
    monitor.PollSessions();
    monitor.RefreshFriends();
    EXPECT_TRUE(monitor.LiveSessions->Friends[0]);
}

TEST(NameHolds, ByTheEntriesOfItsName)
{
    const config::ExceptionEntries entries = {{"PC1", "10.0.0.1"}, {"PC2", ""}, {"PC3", "::1"}, {"", "10.0.0.9"}};
    struct Case {
        std::string computer, peer;
        bool resolves, needsLookup, holds;
    };
    for (const Case& c : std::vector<Case>{
             {"PC1", "10.0.0.1", false, false, true},
             {"pc1", "10.0.0.2", false, true, false},
             {"PC1", "10.0.0.2", true, true, true},
             {"PC1", "", false, false, true},
             {"PC2", "10.0.0.2", false, false, true},
             {"PC3", "0:0::1", false, false, true},  // an IPv6 address in any of its forms
             {"PC3", "::2", false, true, false},
             {"PC4", "10.0.0.2", false, false, true},
             {"", "10.0.0.2", false, false, true},
         }) {
        EXPECT_EQ(config::NameNeedsLookup(entries, c.computer, c.peer), c.needsLookup) << c.computer << " " << c.peer;
        EXPECT_EQ(config::NameHolds(entries, c.computer, c.peer, c.resolves), c.holds) << c.computer << " " << c.peer;
    }
}
