// The hashed merge against the plain all-pairs one on random tables with
// few distinct names, so that identities repeat within and across tables.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "MergeWorld.h"
#include "fakes/Fakes.h"
#include "reference/AllPairsMerge.h"

using namespace vardolin;
using namespace vardolin::mergetest;
using engine::SessionTable;

namespace {

// "a"+"bc" and "ab"+"c" both occur, as do case twins and empty texts.
const char* const kComputers[] = {"a", "ab", "A", "", "10.0.0.1"};
const char* const kUsers[] = {"c", "bc", "", "C", "http»1"};

SessionTable RandomTable(std::mt19937& rng, fakes::FakeClock& clock, bool setFlags)
{
    SessionTable t;
    const int n = int(rng() % 15);
    for (int i = 0; i < n; ++i) {
        clock.Advance(std::int64_t(rng() % 5000));
        const bool tcp = rng() % 3 == 0;
        // Session times of both shapes, and now and then one that does not read.
        const unsigned shape = rng() % 12;
        const std::string time = tcp          ? ""
                                 : shape == 0 ? std::to_string(rng() % 3) + " d. 00:00:0" + std::to_string(rng() % 10)
                                 : shape == 1 ? "?"
                                              : "00:00:0" + std::to_string(rng() % 10);
        t.AddRow(kComputers[rng() % 5], kUsers[rng() % 5], time, rng() % 4, 1 + rng() % 2, rng());
        if (setFlags)
            t.SetFriend(rng() % 2 == 0, i);
        // Now and then a fresh session whose name did not match its address:
        // its arrival line says so (no draw of the generator, so the tables
        // stay the ones the seeds always gave).
        if (!setFlags && !tcp && i % 4 == 1) {
            t.SetPeerAddress(i, "10.9.9." + std::to_string(i));
            t.SetNameRefused(i, true);
        }
    }
    return t;
}

void ExpectSameTable(const SessionTable& a, const SessionTable& b)
{
    ASSERT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Computers, b.Computers);
    EXPECT_EQ(a.Users, b.Users);
    EXPECT_EQ(a.Times, b.Times);
    for (int i = 0; i < a.Count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Friends[i], b.Friends[i]);
        EXPECT_EQ(a.FirstSeen[i], b.FirstSeen[i]);
        EXPECT_EQ(a.Opens[i], b.Opens[i]);
        EXPECT_EQ(a.Conns[i], b.Conns[i]);
        EXPECT_EQ(a.Keys[i], b.Keys[i]);
    }
}

}  // namespace

TEST(MergeProperty, HashedMergeEqualsAllPairsMergeOnRandomTablesRichInDuplicates)
{
    fakes::FakeClock clock;
    platform::ScopedInstall<platform::Clock> guard(clock);
    // How often the tricky paths came up: a fresh row matching several live
    // rows that differ in what they carry, and lines written at all.
    int lastMatchCases = 0, lines = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        World fast, slow;
        for (const char* names : {"a", "bc", "A", "", "C"})
            if (rng() % 3 == 0)
                fast.friends.insert(names);
        slow.friends = fast.friends;
        const SessionTable live = RandomTable(rng, clock, true);
        clock.Advance(std::int64_t(rng() % 100000));
        SessionTable fresh = RandomTable(rng, clock, false);
        SessionTable freshRef = fresh;
        clock.Advance(std::int64_t(rng() % 100000));
        const std::uint8_t level = std::uint8_t(rng() % 4);

        const auto got = fast.Run(live, fresh, level);
        const auto want = reference::AllPairsMerge(live, freshRef, slow.Test(), level, slow.Log());
        EXPECT_EQ(got, want);
        EXPECT_EQ(fast.lines, slow.lines);
        EXPECT_EQ(fast.asked, slow.asked);
        ExpectSameTable(fresh, freshRef);
        if (HasFailure())
            break;
        lines += int(slow.lines.size());
        for (int i = 0; i < fresh.Count; ++i) {
            int matches = 0;
            bool differ = false;
            for (int j = 0; j < live.Count; ++j)
                if (live.Computers[j] == fresh.Computers[i] && live.Users[j] == fresh.Users[i]) {
                    differ = differ || live.FirstSeen[j] != fresh.FirstSeen[i];
                    ++matches;
                }
            lastMatchCases += matches > 1 && differ;
        }
    }
    EXPECT_GT(lastMatchCases, 500);
    EXPECT_GT(lines, 3000);
}

TEST(MergeProperty, EveryDepartureLineAnswersAnEarlierArrivalLineOverManyPolls)
{
    // Polls in a row from an empty start, everything logged and the list
    // unchanged: an identity's lines alternate, arrival first.
    fakes::FakeClock clock;
    platform::ScopedInstall<platform::Clock> guard(clock);
    int departures = 0, sharedDepartures = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        World world;
        world.friends = {"a"};
        SessionTable live;
        std::set<std::string> present;
        for (int poll = 0; poll < 20; ++poll) {
            clock.Advance(1000);
            SessionTable fresh = RandomTable(rng, clock, false);
            world.lines.clear();
            world.Run(live, fresh, 3);
            for (const auto& [kind, text] : world.lines) {
                if (kind == log::lkArrived) {
                    // The identity, without what a refused name adds.
                    EXPECT_TRUE(present.insert(text.substr(0, text.find(" ("))).second) << "arrived twice: " << text;
                } else {
                    const std::string id = text.substr(0, text.rfind(" >"));
                    EXPECT_EQ(present.erase(id), 1u) << "left without arriving: " << text;
                    ++departures;
                    int rows = 0;
                    for (int i = 0; i < live.Count; ++i)
                        rows += "/" + live.Computers[i] + "/" + live.Users[i] == id;
                    sharedDepartures += rows > 1;
                }
            }
            // What is present is exactly what the new live table holds.
            std::set<std::string> inTable;
            for (int i = 0; i < fresh.Count; ++i)
                inTable.insert("/" + fresh.Computers[i] + "/" + fresh.Users[i]);
            EXPECT_EQ(present, inTable);
            live = std::move(fresh);
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(sharedDepartures, 300);
    EXPECT_GT(departures, 3000);
}
