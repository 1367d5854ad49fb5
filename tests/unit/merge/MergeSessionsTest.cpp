// The whole merge of a poll: the engine's live table, the settings, the
// run's log file and the sound seam.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/PollerAccess.h"
#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Merge.h"
#include "engine/Poller.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "MergeWorld.h"

using namespace vardolin;
using namespace vardolin::mergetest;
using engine::MergeOutcome;
using engine::SessionTable;
using fakes::FakeSound;

namespace {

class MergeSessionsCase : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    FakeSound sound;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    engine::Poller poller;
    config::ProgramSettings savedSettings = config::Settings();
    SoundNames names;
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("vardolin-merge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().LogLevel = config::LogInOut;
        log::ClearLogFileName();
        PollerAccess::Sessions(poller).reset();
    }
    void TearDown() override
    {
        PollerAccess::Sessions(poller).reset();
        config::ExceptionTable().Clear();
        log::ClearLogFileName();
        config::Settings() = savedSettings;
        std::filesystem::remove_all(dir);
    }

    static std::unique_ptr<SessionTable> Fresh(std::initializer_list<Row> rows)
    {
        return std::make_unique<SessionTable>(Table(rows));
    }

    // The lines of the run's log file, in order.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> v;
        // A log file that was never written fails to open, and the loop then gives no lines.
        // getline drops only the newline, so the carriage return stays and is part of the expected
        // endings.
        std::ifstream in(dir / log::LogFileName());
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    }
};

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size test must come first: with a string shorter than the tail the unsigned subtraction
    // would wrap.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST_F(MergeSessionsCase, WithoutALiveTableEveryRowArrivesAndTheFreshTableBecomesLive)
{
    auto fresh = Fresh({{"PC2", "bela", "00:00:07"}});
    const SessionTable* raw = fresh.get();
    EXPECT_TRUE(poller.MergeSessions(std::move(fresh)));
    EXPECT_EQ(&poller.Sessions(), raw);
    EXPECT_EQ(sound.calls, FakeSound::Played({"i-ellenseg.wav"}));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsWith(lines[0], "/PC2/bela\r")) << lines[0];
}

TEST_F(MergeSessionsCase, NextPollReplacesTheLiveTableAndReportsTheDepartures)
{
    poller.MergeSessions(Fresh({{"PC1", "anna", "00:00:05"}, {"10.0.0.9", "http»5", ""}}));
    const platform::LocalTime first = poller.Sessions().FirstSeen[0];
    clock.Advance(61000);
    sound.calls.clear();

    EXPECT_FALSE(poller.MergeSessions(Fresh({{"PC1", "anna", "00:01:06"}, {"10.0.0.9", "http»5", ""}})));
    ASSERT_EQ(poller.Sessions().Count, 2);
    EXPECT_EQ(poller.Sessions().Times[0], "00:01:06");
    EXPECT_EQ(poller.Sessions().FirstSeen[0], first);
    EXPECT_TRUE(sound.calls.empty());  // nothing came or went: nothing sounds

    clock.Advance(1000);
    EXPECT_TRUE(poller.MergeSessions(nullptr));  // a poll with no rows at all
    EXPECT_EQ(poller.Sessions().Count, 0);
    EXPECT_EQ(sound.calls, FakeSound::Played({"o-ellenseg.wav"}));  // two left, one sound
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(EndsWith(lines[2], "/PC1/anna >00:01:06\r")) << lines[2];
    EXPECT_TRUE(EndsWith(lines[3], "/10.0.0.9/http»5 >00:01:02\r")) << lines[3];
}

TEST_F(MergeSessionsCase, FriendsAndOthersComingAndGoingInOnePollSoundAllFourInTheirOrder)
{
    config::ExceptionTable().Assign({{"ANNA", ""}, {"FERI", ""}});
    poller.MergeSessions(Fresh({{"PC1", "anna", "00:00:05"}, {"PC2", "bela", "00:00:07"}}));
    sound.calls.clear();
    clock.Advance(1000);

    EXPECT_TRUE(poller.MergeSessions(Fresh({{"PC3", "feri", "00:00:01"}, {"PC4", "gabi", "00:00:01"}})));
    EXPECT_EQ(sound.calls, FakeSound::Played({"i-barat.wav", "o-barat.wav", "i-ellenseg.wav", "o-ellenseg.wav"}));
    const SessionTable& live = poller.Sessions();
    EXPECT_TRUE(live.Friends[0]);
    EXPECT_FALSE(live.Friends[1]);
    // LogInOut without LogFriends: the friends' comings and goings are not logged.
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(EndsWith(lines[0], "/PC2/bela\r")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], "/PC2/bela >00:00:07\r")) << lines[1];
    EXPECT_TRUE(EndsWith(lines[2], "/PC4/gabi\r")) << lines[2];
}

TEST_F(MergeSessionsCase, OnlyFriendsArrivingReturnsFalse)
{
    config::ExceptionTable().Assign({{"", "10.0.0.9"}, {"ANNA", ""}});
    EXPECT_FALSE(poller.MergeSessions(Fresh({{"PC1", "anna", "00:00:05"}, {"10.0.0.9", "http»5", ""}})));
    EXPECT_EQ(sound.calls, FakeSound::Played({"i-barat.wav"}));
    EXPECT_TRUE(LogLines().empty());
}

// Four sounds due in one poll: fixed order, each one stopping the last.
TEST(MergeSounds, AllFourPlayInTheirOrderEachAfterAStop)
{
    const std::vector<FakeSound::Call> want = {
        {false, "", 2}, {true, "i-barat.wav", 0x20001},    {false, "", 2}, {true, "o-barat.wav", 0x20001},
        {false, "", 2}, {true, "i-ellenseg.wav", 0x20001}, {false, "", 2}, {true, "o-ellenseg.wav", 0x20001}};
    EXPECT_EQ(
        SoundsOf({.result = true, .friendArrived = true, .friendLeft = true, .otherArrived = true, .otherLeft = true}),
        want);
    EXPECT_EQ(SoundsOf({.friendLeft = true, .otherArrived = true}),
              FakeSound::Played({"o-barat.wav", "i-ellenseg.wav"}));
    EXPECT_TRUE(SoundsOf({}).empty());
}

TEST(MergeSounds, AnEmptySoundSettingIsStillCalled)
{
    SoundNames names;
    config::Settings().FriendDepartureSound.clear();
    FakeSound sound;
    platform::ScopedInstall<platform::Sound> guard(sound);
    engine::PlayMergeSounds({.friendLeft = true});
    EXPECT_EQ(sound.calls, FakeSound::Played({""}));
}
