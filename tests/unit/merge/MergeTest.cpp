// The merge of a poll into the live table, driven with a scripted friend
// test and a recording log, and the sounds it leaves at the seam.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Merge.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "MergeWorld.h"

using namespace vardolin;
using namespace vardolin::mergetest;
using engine::MergeOutcome;
using engine::SessionTable;

namespace {

const std::string kPorts = "http»50000";

class MergeCase : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    // The fake clock has to be in place before a table is built, since a row gets its FirstSeen
    // when it is added.
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    World world;
};

}  // namespace

TEST_F(MergeCase, FirstPollEveryRowArrivesAndOnlyNonFriendsAreLoggedWithoutLogBarat)
{
    world.friends = {"anna"};
    SessionTable live;
    SessionTable fresh = Table({{"PC1", "anna", "00:00:05"}, {"PC2", "bela", "00:00:07"}, {"10.0.0.9", kPorts, ""}});
    const MergeOutcome out = world.Run(live, fresh, 1);
    EXPECT_EQ(out, (MergeOutcome{.result = true, .friendArrived = true, .otherArrived = true}));
    EXPECT_EQ(world.lines, (Lines{{log::lkArrived, "/PC2/bela"}, {log::lkArrived, "/10.0.0.9/" + kPorts}}));
    EXPECT_EQ(fresh.Friends[0], true);
    EXPECT_EQ(fresh.Friends[1], false);
    EXPECT_EQ(fresh.Friends[2], false);
}

// The log rule, for both directions, friend and not.
TEST_F(MergeCase, LogLevelBitsDecideWhichEntriesAreLogged)
{
    struct Case {
        std::uint8_t level;
        bool friends, others;
    };
    const Case cases[] = {{0, false, false},    {1, false, true},    {2, false, false}, {3, true, true},
                          {0xFC, false, false}, {0xFD, false, true}, {0xFF, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        World w;
        w.friends = {"F"};
        SessionTable live = Table({{"F", "u1", "00:00:01"}, {"N", "u2", "00:00:02"}});
        SessionTable fresh = Table({{"F", "u3", "00:00:03"}, {"N", "u4", "00:00:04"}});
        w.Run(live, fresh, c.level);
        Lines want;
        if (c.friends)
            want.push_back({log::lkLeft, "/F/u1 >00:00:01"});
        if (c.others)
            want.push_back({log::lkLeft, "/N/u2 >00:00:02"});
        if (c.friends)
            want.push_back({log::lkArrived, "/F/u3"});
        if (c.others)
            want.push_back({log::lkArrived, "/N/u4"});
        EXPECT_EQ(w.lines, want);
    }
}

TEST_F(MergeCase, ContinuingRowKeepsFirstSeenAndFriendFlagAndShowsTheNewPollsData)
{
    SessionTable live = Table({{"PC1", "anna", "00:01:00", 2, 1, 7}});
    live.SetFriend(true, 0);  // a friend when it came; the list has changed since
    const platform::LocalTime first = live.FirstSeen[0];
    clock.Advance(5000);
    SessionTable fresh = Table({{"PC1", "anna", "00:01:05", 4, 2, 9}});
    const MergeOutcome out = world.Run(live, fresh, 3);
    EXPECT_EQ(out, MergeOutcome{});
    EXPECT_TRUE(world.lines.empty());
    EXPECT_TRUE(world.asked.empty()) << "a continuing row is not looked up";
    EXPECT_EQ(fresh.FirstSeen[0], first);
    EXPECT_TRUE(fresh.Friends[0]);
    EXPECT_EQ(fresh.Times[0], "00:01:05");
    EXPECT_EQ(fresh.Opens[0], 4u);
    EXPECT_EQ(fresh.Conns[0], 2u);
    EXPECT_EQ(fresh.Keys[0], 9u);
}

TEST_F(MergeCase, IdentityIsExactSoACaseChangeLeavesAndArrives)
{
    SessionTable live = Table({{"pc1", "anna", "00:01:00"}, {"PC2", "Bela", "00:02:00"}});
    SessionTable fresh = Table({{"PC1", "anna", "00:01:05"}, {"PC2", "bela", "00:02:05"}});
    EXPECT_TRUE(world.Run(live, fresh, 1).result);
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/pc1/anna >00:01:00"},
                                  {log::lkLeft, "/PC2/Bela >00:02:00"},
                                  {log::lkArrived, "/PC1/anna"},
                                  {log::lkArrived, "/PC2/bela"}}));
}

TEST_F(MergeCase, IdentityDoesNotRunTheTwoColumnsTogether)
{
    SessionTable live = Table({{"ab", "c", "00:00:01"}});
    SessionTable fresh = Table({{"a", "bc", "00:00:02"}});
    world.Run(live, fresh, 1);
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/ab/c >00:00:01"}, {log::lkArrived, "/a/bc"}}));
}

TEST_F(MergeCase, SwitchingResolveHostOnMovesResolvedRowsFromAddressToName)
{
    SessionTable live = Table({{"10.0.0.1", "anna", "00:10:00"}, {"10.0.0.2", "bela", "00:20:00"}});
    SessionTable fresh = Table({{"host1", "anna", "00:10:05"}, {"10.0.0.2", "bela", "00:20:05"}});
    world.Run(live, fresh, 1);
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/10.0.0.1/anna >00:10:00"}, {log::lkArrived, "/host1/anna"}}));
}

TEST_F(MergeCase, SwitchingWatchTcpIpOffMakesEveryTcpRowLeaveWithItsTimeSinceFirstSeen)
{
    SessionTable live = Table({{"PC1", "anna", "00:10:00"}, {"10.0.0.5", kPorts, ""}});
    clock.Advance(2 * 86400000LL + 3725000 + 999);  // fractions of a second are cut off
    live.AddRow("10.0.0.6", "ssh»40000", "", 0, 1, 0);
    clock.Advance(3725000);
    SessionTable fresh = Table({{"PC1", "anna", "00:10:05"}});
    world.Run(live, fresh, 1);
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/10.0.0.5/" + kPorts + " >2 d. 02:04:10"},
                                  {log::lkLeft, "/10.0.0.6/ssh»40000 >01:02:05"}}));
}

TEST_F(MergeCase, FriendAndNonFriendLeavingTogetherBothLogAndSoundFriendThenOther)
{
    world.friends = {"anna"};
    SessionTable live = Table({{"PC2", "bela", "00:02:00"}, {"PC1", "anna", "00:01:00"}});
    SessionTable fresh;
    const MergeOutcome out = world.Run(live, fresh, 3);
    EXPECT_EQ(out, (MergeOutcome{.result = true, .friendLeft = true, .otherLeft = true}));
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/PC2/bela >00:02:00"}, {log::lkLeft, "/PC1/anna >00:01:00"}}));
    const auto calls = SoundsOf(out);
    EXPECT_EQ(calls, fakes::FakeSound::Played({"o-barat.wav", "o-ellenseg.wav"}));
}

TEST_F(MergeCase, OnlyFriendsArrivingSoundsButReturnsFalse)
{
    world.friends = {"PC1", "bela"};
    SessionTable live;
    SessionTable fresh = Table({{"PC1", "anna", "00:00:01"}, {"PC9", "bela", "00:00:02"}});
    const MergeOutcome out = world.Run(live, fresh, 1);
    EXPECT_EQ(out, (MergeOutcome{.friendArrived = true}));
    EXPECT_TRUE(world.lines.empty());
    EXPECT_EQ(SoundsOf(out), fakes::FakeSound::Played({"i-barat.wav"}));
}

TEST_F(MergeCase, FriendTakenOffTheListBeforeItLeavesLeavesAsANonFriend)
{
    SessionTable live = Table({{"PC1", "anna", "00:01:00"}});
    live.SetFriend(true, 0);
    world.friends = {};
    SessionTable fresh;
    const MergeOutcome out = world.Run(live, fresh, 1);
    EXPECT_EQ(out, (MergeOutcome{.result = true, .otherLeft = true}));
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/PC1/anna >00:01:00"}}));
    EXPECT_EQ(world.asked, (std::vector<std::pair<std::string, std::string>>{{"PC1", "anna"}}));
}

TEST_F(MergeCase, TwoLiveRowsWithOneIdentityNeitherLeavesAndTheLastOneIsCarriedOver)
{
    SessionTable live = Table({{"PC1", "anna", "00:01:00"}});
    live.SetFriend(true, 0);
    const platform::LocalTime first = live.FirstSeen[0];
    clock.Advance(60000);
    live.AddRow("PC2", "bela", "00:00:30", 0, 1, 0);
    clock.Advance(60000);
    live.AddRow("PC1", "anna", "00:00:10", 0, 1, 0);  // second row of the same entry: not a friend
    const platform::LocalTime second = live.FirstSeen[2];
    ASSERT_NE(first, second);
    clock.Advance(60000);
    SessionTable fresh = Table({{"PC1", "anna", "00:02:00"}, {"PC2", "bela", "00:01:30"}});
    EXPECT_EQ(world.Run(live, fresh, 3), MergeOutcome{});
    EXPECT_TRUE(world.lines.empty());
    EXPECT_FALSE(fresh.Friends[0]);
    EXPECT_EQ(fresh.FirstSeen[0], second);

    // And the other way round: the later row is the friend.
    World w2;
    SessionTable live2 = Table({{"PC1", "anna", "00:01:00"}, {"PC1", "anna", "00:00:10"}});
    live2.SetFriend(true, 1);
    SessionTable fresh2 = Table({{"PC1", "anna", "00:02:00"}});
    w2.Run(live2, fresh2, 3);
    EXPECT_TRUE(fresh2.Friends[0]);
}

TEST_F(MergeCase, OneLiveRowAndTwoFreshRowsWithItsIdentityBothContinue)
{
    SessionTable live = Table({{"PC1", "anna", "00:01:00"}});
    live.SetFriend(true, 0);
    const platform::LocalTime first = live.FirstSeen[0];
    clock.Advance(1000);
    SessionTable fresh = Table({{"PC1", "anna", "00:01:01"}, {"PC1", "anna", "00:00:01"}});
    EXPECT_EQ(world.Run(live, fresh, 3), MergeOutcome{});
    EXPECT_TRUE(world.lines.empty());
    for (int i : {0, 1}) {
        EXPECT_TRUE(fresh.Friends[i]);
        EXPECT_EQ(fresh.FirstSeen[i], first);
    }
}

TEST_F(MergeCase, AnIdentityArrivesWithItsFirstRowAndLeavesWithItsLastOnce)
{
    // Two sessions of one user from one computer, coming in two polls and
    // going in one: one arrival, one departure.
    world.friends = {"bela"};
    SessionTable empty;
    SessionTable p1 = Table({{"PC1", "anna", "00:00:05"}, {"PC2", "bela", "00:00:01"}, {"PC2", "bela", "00:00:02"}});
    EXPECT_EQ(world.Run(empty, p1, 3), (MergeOutcome{.result = true, .friendArrived = true, .otherArrived = true}));
    EXPECT_TRUE(p1.Friends[1]);
    EXPECT_TRUE(p1.Friends[2]);  // every row of a new friend is one
    SessionTable p2 = Table({{"PC1", "anna", "00:10:05"},
                             {"PC1", "anna", "1 d. 00:00:01"},
                             {"PC1", "anna", "00:20:00"},
                             {"PC2", "bela", "00:10:01"}});
    EXPECT_EQ(world.Run(p1, p2, 3), MergeOutcome{});
    SessionTable p3 = Table({{"PC3", "cecil", "00:00:01"}, {"PC3", "cecil", "00:00:01"}});
    EXPECT_EQ(world.Run(p2, p3, 3),
              (MergeOutcome{.result = true, .friendLeft = true, .otherArrived = true, .otherLeft = true}));
    // The departure tells the longest of its rows' times.
    EXPECT_EQ(world.lines, (Lines{{log::lkArrived, "/PC1/anna"},
                                  {log::lkArrived, "/PC2/bela"},
                                  {log::lkLeft, "/PC1/anna >1 d. 00:00:01"},
                                  {log::lkLeft, "/PC2/bela >00:10:01"},
                                  {log::lkArrived, "/PC3/cecil"}}));
    // One friend test per identity that comes or goes.
    EXPECT_EQ(world.asked, (std::vector<std::pair<std::string, std::string>>{
                               {"PC1", "anna"}, {"PC2", "bela"}, {"PC1", "anna"}, {"PC2", "bela"}, {"PC3", "cecil"}}));
}

TEST_F(MergeCase, TcpRowsOfOneIdentityLeaveOnceWithTheTimeSinceTheIdentityCame)
{
    SessionTable empty;
    SessionTable p1 = Table({{"10.0.0.1", kPorts, ""}});
    world.Run(empty, p1, 1);
    clock.Advance(60000);
    // A second connection with the same ports joins; it carries the first's time.
    SessionTable p2 = Table({{"10.0.0.1", kPorts, ""}, {"10.0.0.1", kPorts, ""}});
    world.Run(p1, p2, 1);
    EXPECT_EQ(p2.FirstSeen[1], p1.FirstSeen[0]);
    clock.Advance(60000);
    SessionTable p3;
    world.Run(p2, p3, 1);
    EXPECT_EQ(world.lines,
              (Lines{{log::lkArrived, "/10.0.0.1/" + kPorts}, {log::lkLeft, "/10.0.0.1/" + kPorts + " >00:02:00"}}));
}

TEST_F(MergeCase, DeparturesAllPrecedeArrivalsInTheirTablesOrder)
{
    SessionTable live = Table({{"L3", "u", "1"}, {"K", "u", "2"}, {"L1", "u", "3"}, {"L2", "u", "4"}});
    SessionTable fresh = Table({{"A2", "u", "5"}, {"K", "u", "6"}, {"A1", "u", "7"}});
    world.Run(live, fresh, 1);
    EXPECT_EQ(world.lines, (Lines{{log::lkLeft, "/L3/u >1"},
                                  {log::lkLeft, "/L1/u >3"},
                                  {log::lkLeft, "/L2/u >4"},
                                  {log::lkArrived, "/A2/u"},
                                  {log::lkArrived, "/A1/u"}}));
}
