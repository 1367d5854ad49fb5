#include <gtest/gtest.h>

#include "engine/Duration.h"
#include "engine/SessionTable.h"
#include "fakes/Fakes.h"

using namespace vardolin;
using engine::SessionTable;

TEST(SessionTable, NewTableIsEmptyAndAddRowFillsEveryColumn)
{
    fakes::FakeClock clock;
    platform::ScopedInstall<platform::Clock> c(clock);
    SessionTable t;
    EXPECT_EQ(t.Count, 0);
    EXPECT_TRUE(t.Computers.empty());
    EXPECT_EQ(t.FirstSeen.Count(), 0);

    t.AddRow("PC1", "JOE", "00:01:00", 3, 1, 0);
    clock.Advance(5000);
    t.AddRow("10.0.0.7", "http»51000", "", 0, 1, 0x0100007F);
    ASSERT_EQ(t.Count, 2);
    for (int n : {int(t.Computers.size()), int(t.Users.size()), int(t.Times.size()), t.Opens.Count(), t.Conns.Count(),
                  t.Friends.Count(), t.Keys.Count(), t.FirstSeen.Count()})
        EXPECT_EQ(n, 2);
    EXPECT_EQ(t.Opens[0], 3u);
    EXPECT_EQ(t.Keys[1], 0x0100007Fu);
    EXPECT_FALSE(t.Friends[0]);
    EXPECT_EQ(t.Times[1], "");
    EXPECT_EQ(t.FirstSeen[1].ms - t.FirstSeen[0].ms, 5000);
    // A row is a connection's by the connection it holds, not by its texts.
    EXPECT_FALSE(t.IsTcp(0));
    EXPECT_FALSE(t.IsTcp(1));
    t.SetConnection(1, platform::Connection{});
    EXPECT_TRUE(t.IsTcp(1));
    EXPECT_FALSE(t.IsTcp(2));

    t.Clear();
    EXPECT_EQ(t.Count, 0);
    EXPECT_EQ(t.Keys.Count(), 0);
}

TEST(SessionTable, SetFriendIgnoresRowsOutsideTheTableAndWorksBeyond256Rows)
{
    SessionTable t;
    for (int i = 0; i < 1000; ++i)
        t.AddRow("PC" + std::to_string(i), "U", "", 0, 1, 0);
    t.SetFriend(true, -1);
    t.SetFriend(true, t.Count);
    for (int i = 0; i < t.Count; ++i)
        ASSERT_FALSE(t.Friends[i]);
    t.SetFriend(true, 999);
    t.SetFriend(true, 300);
    EXPECT_TRUE(t.Friends[999]);
    EXPECT_TRUE(t.Friends[300]);
    EXPECT_FALSE(t.Friends[298]);
}

TEST(SessionTable, RefreshFriendsAsksTheTestWithComputerThenUser)
{
    SessionTable t;
    t.AddRow("PC1", "JOE", "", 0, 1, 0);
    t.AddRow("PC2", "ANN", "", 0, 1, 0);
    t.AddRow("PC3", "BOB", "", 0, 1, 0);
    t.SetFriend(true, 2);
    std::vector<std::string> asked;
    t.RefreshFriends([&](const std::string& c, const std::string& u) {
        asked.push_back(c + "/" + u);
        return c == "PC2" || u == "JOE";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"PC1/JOE", "PC2/ANN", "PC3/BOB"}));
    EXPECT_TRUE(t.Friends[0]);
    EXPECT_TRUE(t.Friends[1]);
    EXPECT_FALSE(t.Friends[2]);
}

TEST(Duration, FormatDurationTable)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00:00"},
        {9, "00:00:09"},
        {59, "00:00:59"},
        {60, "00:01:00"},
        {3599, "00:59:59"},
        {3600, "01:00:00"},
        {3661, "01:01:01"},
        {86399, "23:59:59"},
        {86400, "1 d. 00:00:00"},
        {90061, "1 d. 01:01:01"},
        {864000, "10 d. 00:00:00"},
        {4294967295u, "49710 d. 06:28:15"},
    };
    for (auto [seconds, text] : cases) {
        EXPECT_EQ(engine::FormatDuration(seconds), text) << seconds;
        EXPECT_EQ(engine::DurationSeconds(text), std::int64_t(seconds)) << text;
    }
    // Texts of another shape rank below every readable time.
    for (const char* odd :
         {"", "1", "00:00", "00:00:0x", " 00:00:01", "00:00:01 ", "1 d.00:00:00", "d. 00:00:00", "1 d. ", "-1:00:00"})
        EXPECT_EQ(engine::DurationSeconds(odd), -1) << odd;
}

TEST(Duration, ElapsedSecondsTruncatesInEitherOrder)
{
    // The two are 1900 ms apart, which counts as 1 second whichever comes first.
    const platform::LocalTime a{1'000'000}, b{1'001'900};
    EXPECT_EQ(engine::ElapsedSeconds(a, b), 1);
    EXPECT_EQ(engine::ElapsedSeconds(b, a), 1);
    EXPECT_EQ(engine::ElapsedSeconds(a, a), 0);
    // The extra 999 ms must not round up to another second.
    const platform::LocalTime day{a.ms + 86'400'000LL * 3 + 999};
    EXPECT_EQ(engine::ElapsedSeconds(day, a), 3 * 86400);
}

TEST(Clock, CivilRoundTripAcrossLeapDaysAndEpoch)
{
    // The cases are the last millisecond of a leap day, a moment on the last day before 1970, and
    // the start of a century year that is a leap year.
    for (auto c : {platform::CivilTime{2024, 2, 29, 23, 59, 59, 999}, platform::CivilTime{1969, 12, 31, 0, 0, 1, 0},
                   platform::CivilTime{2000, 1, 1, 0, 0, 0, 0}}) {
        auto back = platform::ToCivil(platform::FromCivil(c));
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.millisecond),
                  std::tie(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond));
    }
}
