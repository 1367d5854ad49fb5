// The settings-save request: every value held to its type and range, the
// root-only values told apart, and what a window sends crossing whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "config/ExceptionList.h"
#include "fakes/FakeNameLookup.h"
#include "fakes/FakeRegistry.h"
#include "fakes/Fakes.h"
#include "platform/Win32Errors.h"
#include "service/Protocol.h"
#include "service/SettingsSave.h"

namespace vardolin::service {
namespace {

// Wraps the given members in a whole request. Its id, 3, is the one the refusals below must carry
// back.
std::string Save(const std::string& members) { return R"({"v":1,"id":3,"op":"settings-save",)" + members + "}"; }

// Each row goes through ParseRequest as text, so the JSON number forms are tested too: 5.5 and "5"
// are refused for LogLevel, and 1 is not taken for true.
TEST(SettingsSaveTest, EveryValueIsHeldToItsTypeAndRange)
{
    struct Case {
        std::string members;
        bool accepted;
    };
    // One character over the bound, so the row that uses it fails by its length alone.
    const std::string longText(kMaxSettingText + 1, 'a');
    // Most numeric rows sit at an edge. ColorText takes 4294967295, the largest unsigned 32-bit
    // value, and refuses one more. LogPurge takes -2147483648, the smallest signed one, and
    // refuses 2147483648. The HistoryDays row is the largest unsigned 64-bit number, which would
    // turn into -1 if it were read as signed.
    const Case cases[] = {
        {R"("settings":{"LogLevel":31,"ReadTimer":2147483,"ColorText":4294967295,"UserLanguage":1038})", true},
        {R"("settings":{"LogLevel":32})", false},
        {R"("settings":{"LogLevel":-1})", false},
        {R"("settings":{"LogLevel":"5"})", false},
        {R"("settings":{"LogLevel":5.5})", false},
        {R"("settings":{"ReadTimer":2147484})", false},  // * 1000 would pass 32 bits
        {R"("settings":{"ColorText":4294967296})", false},
        {R"("settings":{"ColorText":-1})", false},
        {R"("settings":{"UserLanguage":2147483648})", false},
        {R"("settings":{"LogPurge":-2147483648})", true},
        {R"("settings":{"LogPurge":2147483648})", false},
        {R"("settings":{"HistoryDays":18446744073709551615})", false},
        {R"("settings":{"MetricsUserLimit":100001})", false},
        {R"("settings":{"WatchTcpIp":1})", false},
        {R"("settings":{"WatchTcpIp":false,"AutoStart":true})", true},
        {R"("settings":{"SoundIBarat":"a\u0000b"})", false},
        {R"("settings":{"SoundIBarat":")" + longText + R"("})", false},
        {R"("settings":{"SoundIBarat":"/usr/share/sounds/é.wav"})", true},
        {R"("settings":{"NoSuchValue":1})", false},
        {R"("settings":{"HistoryPath":"/etc/cron.d/x"})", false},  // the places are no settings
        {R"("settings":{"MetricsUserSeries":true})", false},       // the administrator's, in no request
        {R"("settings":[1])", false},
        {R"("exceptions":[["PC1","10.0.0.1"],["",""]])", true},
        {R"("exceptions":[["PC1"]])", false},
        {R"("exceptions":[["PC1","a","b"]])", false},
        {R"("exceptions":[["PC1",1]])", false},
        {R"("exceptions":{"PC1":"x"})", false},
        {R"("ports":[["21","ftp",""],["","",""]])", true},
        {R"("ports":[["21","ftp"]])", false},
        {R"("ports":[["21","ftp","a\u0000"]])", false},
        {R"("other":1)", false},  // nothing to save
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const auto parsed = ParseRequest(Save(c.members));
        if (c.accepted) {
            // The text after << is evaluated only when the check fails, that is, when parsed does
            // hold a RequestError. Otherwise this std::get would throw.
            ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<RequestError>(parsed).message;
            EXPECT_EQ(std::get<Request>(parsed).op, Op::SettingsSave);
            EXPECT_NE(std::get<Request>(parsed).values, nullptr);
        } else {
            ASSERT_TRUE(std::holds_alternative<RequestError>(parsed));
            EXPECT_EQ(std::get<RequestError>(parsed).error, "invalid-value");
            // A request refused for its values still gives back its id, so the refusal can be
            // matched to what was sent.
            EXPECT_EQ(std::get<RequestError>(parsed).id, 3);
        }
    }
}

// Rows past the bound are refused, the bound itself is taken.
TEST(SettingsSaveTest, TheListsAreBoundedInCount)
{
    // The rows are pairs of empty strings, which are valid in themselves, so only their count can
    // decide. ParseSettingsValues is called directly, without the request around the values.
    for (const std::size_t rows : {kMaxSaveRows, kMaxSaveRows + 1}) {
        std::string list;
        for (std::size_t i = 0; i < rows; ++i)
            list += std::string(i ? "," : "") + R"(["",""])";
        const auto parsed = ParseSettingsValues(nlohmann::json::parse("{\"exceptions\":[" + list + "]}"));
        EXPECT_EQ(std::holds_alternative<SettingsValues>(parsed), rows == kMaxSaveRows) << rows;
    }
}

// What the window sends is read back as it was: the settings by name, the
// lists row by row. Root-only values go only when asked for.
TEST(SettingsSaveTest, AWindowsValuesCrossWhole)
{
    config::ProgramSettings s;
    s.LogLevel = 21;
    s.ReadTimer = 7;
    // All 32 bits are set, so a colour that passed through a signed 32-bit number on the way would
    // show.
    s.FriendColour = 0xFFFFFFFF;
    // The quotes must be escaped in the request and come back unescaped; the port row below tests
    // the same for the lists.
    s.EnemyDepartureSound = "/snd/\"quoted\" ki.wav";
    s.TrayIcon = true;
    s.LogPath = "/var/log/vardolin/";
    // Both rounds send the same settings, and only the flag differs, so LogPath is the one value
    // expected to arrive in one round and not in the other.
    for (const bool withRootOnly : {false, true}) {
        SCOPED_TRACE(withRootOnly);
        SettingsValues sent = SettingsValuesOf(s, withRootOnly);
        sent.exceptions = std::vector<config::TextTable::Row>{{"PC1", "10.0.0.1"}, {"ÁRVÍZ", ""}};
        sent.ports = std::vector<config::TextTable::Row>{{"8 0", "web, alt", "say \"hi\""}};
        const auto parsed = ParseRequest(SettingsSaveRequest(9, sent));
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<RequestError>(parsed).message;
        // This refers into parsed, which owns the values through the request's pointer, so parsed
        // has to outlive it.
        const SettingsValues& got = *std::get<Request>(parsed).values;
        EXPECT_EQ(got.exceptions, sent.exceptions);
        EXPECT_EQ(got.ports, sent.ports);
        // Starts from the defaults, not from s, so a value lost on the way shows up as its default
        // instead of passing unnoticed.
        config::ProgramSettings into;
        ApplySettingsValues(got, into);
        EXPECT_EQ(into.LogLevel, 21);
        EXPECT_EQ(into.ReadTimer, 7);
        EXPECT_EQ(into.FriendColour, 0xFFFFFFFFu);
        EXPECT_EQ(into.EnemyDepartureSound, s.EnemyDepartureSound);
        EXPECT_TRUE(into.TrayIcon);
        EXPECT_EQ(into.LogPath, withRootOnly ? s.LogPath : std::string());
        // No administrator's value is ever in a window's request.
        for (const auto& [name, v] : got.settings)
            EXPECT_TRUE(!RootOnlySetting(name) || (withRootOnly && name == "LogPath")) << name;
    }
}

// Only a change of a root-only value counts: the same value again is no
// change, so a window that sends what runs is not refused.
TEST(SettingsSaveTest, ARootOnlyValueCountsOnlyWhenItChanges)
{
    // All but LogPath stay at the defaults, and several rows lean on those: ServiceGroup
    // "vardolin" and MetricsUserLimit 50 count as unchanged because they equal the default. A new
    // default for either would need its rows changed here.
    config::ProgramSettings running;
    running.LogPath = "/var/log/vardolin/";
    struct Case {
        std::string settings;
        std::string changed;
    };
    // An empty second member means that no root-only value changed. The last row does change
    // ReadTimer and TrayIcon, but neither is root-only, so it expects the empty string as well.
    const Case cases[] = {
        {R"({"LogPath":"/var/log/vardolin/","LogLevel":3})", ""},
        {R"({"LogPath":"/etc/bash_completion.d/"})", "LogPath"},
        {R"({"ServiceGroup":"vardolin"})", ""},
        {R"({"ServiceGroup":"users"})", "ServiceGroup"},
        {R"({"HistoryDays":1})", "HistoryDays"},
        {R"({"MetricsUserLimit":50})", ""},
        {R"({"MetricsUserLimit":5})", "MetricsUserLimit"},
        {R"({"ReadTimer":9,"TrayIcon":true})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto parsed = ParseSettingsValues(nlohmann::json::parse("{\"settings\":" + c.settings + "}"));
        ASSERT_TRUE(std::holds_alternative<SettingsValues>(parsed)) << std::get<std::string>(parsed);
        // The answer is the name of the changed value, not a yes or no.
        EXPECT_EQ(ChangedRootOnly(std::get<SettingsValues>(parsed), running), c.changed);
    }
}

// Root's change of a root-only value is stored and runs after the reload; a
// member's is refused with nothing stored.
TEST(SettingsSaveTest, RootsChangeOfARootOnlyValueIsStoredAndRuns)
{
    // The fakes are declared before the guards that install them, so at the end of the test the
    // guards go first and none outlives its fake.
    fakes::FakeRegistry reg;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    fakes::FakeNameLookup names;
    platform::ScopedInstall<platform::Registry> regGuard{reg};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::Os> osGuard{os};
    platform::ScopedInstall<platform::NameLookup> namesGuard{names};
    // A value that the save below does not mention. It must still be 4 at the end, which shows
    // that a save leaves the other stored values alone.
    reg.Put("SoftWare\\Vardolin", "ReadTimer", platform::RegDword(4));
    // Saving writes to the registry, and the running settings follow only when they are loaded
    // again, so SaveSettingsValues is handed this to call.
    const auto reload = [] { config::LoadSettings(config::NameLookup{}); };
    reload();
    SettingsValues values;
    values.settings = {{"HistoryDays", std::int64_t(3)}, {"MetricsUserLimit", std::int64_t(5)}};
    // The second argument is the user id of the asker: 1000 stands for an ordinary member, and 0,
    // further down, for root. The values are the same both times, so the id alone makes the
    // difference.
    const SaveOutcome refused = SaveSettingsValues(values, 1000, reload);
    EXPECT_EQ(refused.code, platform::ERROR_ACCESS_DENIED);
    // A null here means the value was never written, so the refusal came before any storing.
    EXPECT_EQ(reg.Get("SoftWare\\Vardolin", "HistoryDays"), nullptr);
    const SaveOutcome saved = SaveSettingsValues(values, 0, reload);
    EXPECT_EQ(saved.code, 0u) << saved.diag;
    EXPECT_EQ(config::Settings().HistoryDays, 3);
    EXPECT_EQ(config::Settings().MetricsUserLimit, 5);
    EXPECT_EQ(config::Settings().ReadTimer, 4);
    // The table and the settings are global to the test program, so they are put back to their
    // defaults for the tests that run after this one.
    config::ExceptionTable().Clear();
    config::Settings() = config::ProgramSettings{};
}

}  // namespace
}  // namespace vardolin::service
