/*
 * Checks how the settings are loaded from the registry store and saved back to it, and what the
 * user is told when a value or the whole store is bad. A test puts items into reg, calls
 * LoadSettings and reads the result from the shared Settings() object, SettingsFound() and the
 * exception rows. SaveSettings goes the other way, with the stored items and reg.log showing what
 * was written. Messages gather in dialogs.shown, so a test with several steps clears it, and often
 * the keys, before the next step. The last tests cover the locale, the log level's option boxes
 * and the values kept by the administrator.
 */
#include "ConfigMonitorFixture.h"
#include "engine/ResolveLookup.h"

#include <optional>

using namespace vardolin;
using namespace vardolin::config;
using platform::RegData;
using platform::RegDword;
using platform::RegString;
using Rows = std::vector<TextTable::Row>;

namespace {
const char* const kKey = "SoftWare\\Vardolin";
// The autostart entry lives under this key, apart from the program's own values.
const char* const kRun = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Run";
}  // namespace

// Adds a reader for stored numbers and a set of good values, so that a test can spoil or remove
// one of them and see that the others still load.
class SettingsStore : public test::ConfigWithMonitorTest {
protected:
    // A missing item and one that does not read as a DWORD both give 0xDEADBEEF. No test expects
    // that number, so either case shows up as a failed comparison and not as a null dereference.
    std::uint32_t Dword(const char* name) const
    {
        const RegData* d = reg.Get(kKey, name);
        return d ? platform::RegDwordValue(*d).value_or(0xDEADBEEF) : 0xDEADBEEF;
    }
    // Stores six values, not the whole table. ReadTimer 5, LogLevel 5 (1 + 4), WatchTcpIp 0 and
    // ResolveHost 7 differ from their defaults of 1, 0, true and false, so a loaded value can be
    // told from a default. LogPath and UserLanguage are left out and show their defaults.
    void PutAll()
    {
        reg.Put(kKey, "ReadTimer", RegDword(5));
        reg.Put(kKey, "LogLevel", RegDword(LogInOut | LogFiles));
        reg.Put(kKey, "ColorText", RegDword(0x123456));
        reg.Put(kKey, "SoundIBarat", RegString("/usr/share/sounds/in.wav"));
        reg.Put(kKey, "WatchTcpIp", RegDword(0));
        reg.Put(kKey, "ResolveHost", RegDword(7));  // any non-zero value is true
    }
};

TEST_F(SettingsStore, FirstRunGivesDefaultsAndTheFirstRunExceptions)
{
    resolver.hostname = "munka";
    // The host calls itself munka, but the exception row expected below has the name in upper
    // case, with the address given here.
    resolver.names = {{"MUNKA", {"munka", {test::Addr("192.168.0.10")}}}};
    LoadSettings(engine::ResolveLookup());
    const ProgramSettings& s = Settings();
    EXPECT_FALSE(SettingsFound());
    EXPECT_EQ(s.LogPath, Dir());  // the executable's folder, with its delimiter
    EXPECT_EQ(s.ReadTimer, 1);
    EXPECT_EQ(s.LogLevel, 0);
    EXPECT_EQ(s.FriendColour, 0x808000u);
    EXPECT_TRUE(s.WatchTcpIp);
    EXPECT_TRUE(s.SmartTcpIp);
    EXPECT_FALSE(s.ResolveHost);
    EXPECT_FALSE(s.AutoStart);
    EXPECT_EQ(s.UserLanguage, kLanguageEnglish);
    EXPECT_EQ(ExceptionRows(), (Rows{{"LOCALHOST", "127.0.0.1"}, {"MUNKA", "192.168.0.10"}}));
    // An empty store is a normal first run, not a fault, so no message appears.
    EXPECT_TRUE(dialogs.shown.empty());
}

// Two older names are still understood: Language holds the number as text, so "1038" becomes 1038,
// and LogEnabled 1 becomes the LogInOut bit. The save adds the newer names and leaves the older
// items as they were.
TEST_F(SettingsStore, OlderValuesLoadAndStayAfterASave)
{
    reg.Put(kKey, "Language", RegString("1038"));
    reg.Put(kKey, "LogEnabled", RegDword(1));
    reg.Put(kKey, "ReadTimer", RegDword(3));
    LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(Settings().UserLanguage, kLanguageHungarian);
    EXPECT_EQ(Settings().LogLevel, LogInOut);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(Dword("UserLanguage"), 1038u);
    EXPECT_EQ(Dword("LogLevel"), 1u);
    EXPECT_EQ(reg.Get(kKey, "Language")->bytes, "1038");
    EXPECT_EQ(Dword("LogEnabled"), 1u);
}

TEST_F(SettingsStore, NewerValuesWinOverOlderOnes)
{
    reg.Put(kKey, "Language", RegString("1038"));
    reg.Put(kKey, "UserLanguage", RegDword(1033));
    // A stored 0 must win as well: it is the item's presence that counts, not a non-zero value.
    // Otherwise LogEnabled would turn the level into 1.
    reg.Put(kKey, "LogLevel", RegDword(0));
    reg.Put(kKey, "LogEnabled", RegDword(1));
    LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(Settings().UserLanguage, kLanguageEnglish);
    EXPECT_EQ(Settings().LogLevel, 0);
}

// The settings count as found when ReadTimer is stored, even as 0. Without it the first-run
// exceptions are added although other values are there and load normally.
TEST_F(SettingsStore, ReadTimerDecidesWhetherTheSettingsWereFound)
{
    PutAll();
    reg.Put(kKey, "ReadTimer", RegDword(0));
    LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(SettingsFound());
    EXPECT_EQ(Settings().ReadTimer, 0);
    EXPECT_TRUE(ExceptionRows().empty());  // found: no first-run entries

    reg.keys.clear();
    PutAll();
    reg.Remove(kKey, "ReadTimer");
    LoadSettings(engine::ResolveLookup());
    EXPECT_FALSE(SettingsFound());
    EXPECT_EQ(Settings().ReadTimer, 1);
    EXPECT_EQ(Settings().ColorText, 0x123456u);  // the rest still loads
    EXPECT_EQ(ExceptionRows().front(), (TextTable::Row{"LOCALHOST", "127.0.0.1"}));
}

TEST_F(SettingsStore, AllFieldsRoundTrip)
{
    PutAll();
    reg.Put(kKey, "LogPath", RegData{platform::REG_EXPAND_SZ, "/var/log/vardolin/"});  // taken unexpanded
    reg.Put("SoftWare\\Microsoft\\Windows\\CurrentVersion", "MediaPath", RegString("/usr/share/sounds"));
    LoadSettings(engine::ResolveLookup());
    // Has to be a copy: Settings() is reset and loaded again below, and a reference would then be
    // compared with itself.
    ProgramSettings loaded = Settings();
    EXPECT_EQ(loaded.ReadTimer, 5);
    EXPECT_EQ(loaded.LogLevel, LogInOut | LogFiles);
    EXPECT_EQ(loaded.LogPath, "/var/log/vardolin/");
    EXPECT_EQ(loaded.FriendArrivalSound, "/usr/share/sounds/in.wav");
    EXPECT_FALSE(loaded.WatchTcpIp);
    EXPECT_TRUE(loaded.ResolveHost);
    EXPECT_EQ(loaded.MediaPath, "/usr/share/sounds");
    ASSERT_TRUE(SaveSettings());
    // Wipes the values in memory, so that what the second load gives comes from the store and not
    // from the first load.
    config::Settings() = ProgramSettings{};
    LoadSettings(engine::ResolveLookup());
    const ProgramSettings& again = Settings();
    EXPECT_EQ(again.ReadTimer, loaded.ReadTimer);
    EXPECT_EQ(again.LogLevel, loaded.LogLevel);
    EXPECT_EQ(again.LogPath, loaded.LogPath);
    EXPECT_EQ(again.ColorText, loaded.ColorText);
    EXPECT_EQ(again.FriendArrivalSound, loaded.FriendArrivalSound);
    EXPECT_EQ(again.WatchTcpIp, loaded.WatchTcpIp);
    EXPECT_EQ(again.ResolveHost, loaded.ResolveHost);
    EXPECT_EQ(again.MediaPath, loaded.MediaPath);
    // The path was put in as REG_EXPAND_SZ; the save writes it back as plain text with the same
    // content.
    EXPECT_EQ(reg.Get(kKey, "LogPath")->type, platform::REG_SZ);
}

TEST_F(SettingsStore, SaveWritesTheSixteenValuesInOrder)
{
    LoadSettings(engine::ResolveLookup());
    // Drops what the load logged, so the entries below belong to the save.
    reg.log.clear();
    ASSERT_TRUE(SaveSettings());
    std::vector<std::string> product;
    // Keeps the writes under the program's own key, without the entries that mention Robinson, and
    // cuts the prefix: "set SoftWare\Vardolin\LogPath" becomes "LogPath". The comparison is exact,
    // so an added, missing or moved value fails it.
    for (const auto& e : reg.log)
        if (e.rfind("set SoftWare\\Vardolin\\", 0) == 0 && e.find("Robinson") == std::string::npos)
            product.push_back(e.substr(std::string("set SoftWare\\Vardolin\\").size()));
    EXPECT_EQ(product, (std::vector<std::string>{"UserLanguage", "LogPath", "LogLevel", "LogPurge", "ReadTimer",
                                                 "ColorBarat", "ColorEllenseg", "ColorText", "ColorSelect",
                                                 "SoundIBarat", "SoundOBarat", "SoundIEllenseg", "SoundOEllenseg",
                                                 "ResolveHost", "WatchTcpIp", "SmartTcpIp"}));
    // The save must close each key it opened.
    EXPECT_EQ(reg.OpenHandles(), 0);
}

// AutoStart comes from the presence of the Run value, not from its path: an entry for another
// executable still turns it on. Saving with it on rewrites the path, and saving with it off
// removes the value.
TEST_F(SettingsStore, AutostartFollowsTheRunValue)
{
    reg.Put(kRun, "Vardolin", RegString("C:\\old\\path.exe"));
    LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(Settings().AutoStart);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(reg.Get(kRun, "Vardolin")->bytes, os.exePath);  // rewritten with this executable
    Settings().AutoStart = false;
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(reg.Get(kRun, "Vardolin"), nullptr);
    LoadSettings(engine::ResolveLookup());
    EXPECT_FALSE(Settings().AutoStart);
}

// Values the program never writes keep their defaults, the rest loads, and
// one message names them all.
TEST_F(SettingsStore, ValuesNeverWrittenAreSkippedAndListed)
{
    struct Case {
        const char* name;
        RegData data;
    };
    // Each item breaks its row in one way: a number outside the range, text that is no number, the
    // wrong type, or a NUL inside the text. LogLevel 32 and ReadTimer 2147484 are each one past
    // the highest accepted value.
    const Case bad[] = {
        {"LogLevel", RegDword(32)},
        {"UserLanguage", RegDword(0xFFFFFFFF)},
        {"Language", RegString("abc")},
        {"ReadTimer", RegDword(2147484)},
        {"ColorText", RegString("black")},
        {"SoundIBarat", RegDword(1)},
        {"WatchTcpIp", RegString("1")},
        // a NUL would cut the text: the log would go to "/tmp/a"
        {"LogPath", RegString(std::string("/tmp/a\0b/", 9))},
        {"SoundIBarat", RegString(std::string("/tmp/x.wav\0", 11))},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Each pass starts from the good values and spoils one, so the single message expected
        // belongs to this case.
        reg.keys.clear();
        dialogs.shown.clear();
        PutAll();
        reg.Put(kKey, c.name, c.data);
        LoadSettings(engine::ResolveLookup());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find(c.name), std::string::npos) << dialogs.shown[0].text;
        const ProgramSettings& s = Settings();
        const ProgramSettings def;
        // the skipped one has its default, the others their stored value
        EXPECT_EQ(s.LogLevel, std::string(c.name) == "LogLevel" ? 0 : LogInOut | LogFiles);
        EXPECT_EQ(s.ReadTimer, std::string(c.name) == "ReadTimer" ? def.ReadTimer : 5);
        EXPECT_EQ(s.ColorText, std::string(c.name) == "ColorText" ? def.ColorText : 0x123456u);
        EXPECT_EQ(s.FriendArrivalSound, std::string(c.name) == "SoundIBarat" ? "" : "/usr/share/sounds/in.wav");
        // The stored value is 0 and the default is true, so the flag is true exactly in the pass
        // where its item is skipped.
        EXPECT_EQ(s.WatchTcpIp, std::string(c.name) == "WatchTcpIp");
        // No pass stores a usable language, so this is the default in each of them, also after a
        // bad Language or UserLanguage.
        EXPECT_EQ(s.UserLanguage, kLanguageEnglish);
        EXPECT_EQ(s.LogPath, Dir());  // the default: beside the executable
    }
}

TEST_F(SettingsStore, EdgesOfTheAcceptedRanges)
{
    // LogLevel 31 is the five option bits together (1 + 2 + 4 + 8 + 16). UserLanguage stops below
    // 0x80000000, and 0xFFFFFFFF is refused for ReadTimer.
    const std::tuple<const char*, std::uint32_t, bool> cases[] = {
        {"ReadTimer", 2147483, true},
        {"ReadTimer", 0, true},
        {"ReadTimer", 0xFFFFFFFF, false},
        {"LogLevel", 31, true},
        {"LogLevel", 32, false},
        {"UserLanguage", 0, true},
        {"UserLanguage", 0x80000000, false},
    };
    for (const auto& [name, value, accepted] : cases) {
        SCOPED_TRACE(std::string(name) + "=" + std::to_string(value));
        reg.keys.clear();
        dialogs.shown.clear();
        reg.Put(kKey, name, RegDword(value));
        LoadSettings(engine::ResolveLookup());
        // A refused value shows itself by its message. The other values are missing from the
        // store, which causes none, so the result depends on this one item.
        EXPECT_EQ(dialogs.shown.empty(), accepted);
    }
    reg.keys.clear();
    dialogs.shown.clear();
    // The older text form is checked for its range too: "-5" is a number, but a negative one.
    reg.Put(kKey, "Language", RegString("-5"));
    LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(SettingsStore, ASaveThatCannotWriteSaysSoAndLosesNothing)
{
    PutAll();
    LoadSettings(engine::ResolveLookup());
    Settings().ReadTimer = 9;
    reg.denyWrite = true;
    reg.errorText = "/etc/vardolin/registry.reg: Permission denied";
    EXPECT_FALSE(SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);  // the settings and the list fail for the same reason: one line
    EXPECT_NE(dialogs.shown[0].text.find("A beállítások nem lettek elmentve"), std::string::npos);
    EXPECT_NE(dialogs.shown[0].text.find("Permission denied"), std::string::npos);
    // The first and the last occurrence are at the same place, so the reason is given once
    // although two things failed to save.
    EXPECT_EQ(dialogs.shown[0].text.find("Permission denied"), dialogs.shown[0].text.rfind("Permission denied"));
    EXPECT_EQ(Dword("ReadTimer"), 5u);

    reg.denyWrite = false;
    dialogs.shown.clear();
    // Here the store can be written and a single value fails, the fourth in the order of saving.
    // The save must still return false and give one message.
    reg.failSet = {"LogPurge"};
    EXPECT_FALSE(SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(Dword("ReadTimer"), 5u);  // nothing of the failed save was committed
}

TEST_F(SettingsStore, AnUnreadableStoreIsReportedOnceAndNeverOverwritten)
{
    reg.problem = platform::RegProblem{"/etc/vardolin/registry.reg", 7, platform::RegFault::UnknownType, ""};
    LoadSettings(engine::ResolveLookup());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The whole sentence in the program's language, the reader's reason too.
    EXPECT_EQ(dialogs.shown[0].text, "A(z) /etc/vardolin/registry.reg beállításfájl 7. sora hibás (ismeretlen az érték "
                                     "típusa). A beállítások alapértéken maradnak, és a program ezt a fájlt nem írja "
                                     "felül.");
    EXPECT_EQ(Settings().ReadTimer, 1);
    dialogs.shown.clear();
    EXPECT_FALSE(SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("sora hibás (ismeretlen az érték típusa), ezért a program nem írja felül"),
              std::string::npos)
        << dialogs.shown[0].text;
}

// LC_ALL is asked first, then LC_MESSAGES, then LANG, and an empty variable counts as unset: with
// LC_ALL "" and LANG "hu" the result is 1038. The language part must be "hu" itself, so
// "hungarian" gives 1033.
TEST_F(SettingsStore, LanguageFromTheLocale)
{
    const std::tuple<const char*, const char*, const char*, std::uint32_t> cases[] = {
        {"hu_HU.UTF-8", nullptr, nullptr, 1038},
        {nullptr, "hu_HU", "en_US.UTF-8", 1038},
        {"", nullptr, "hu", 1038},
        {"en_US.UTF-8", nullptr, "hu_HU.UTF-8", 1033},  // LC_ALL comes first
        {nullptr, nullptr, "hu_HU@euro", 1038},
        {nullptr, nullptr, "hungarian", 1033},
        {nullptr, nullptr, "C", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    for (const auto& [all, messages, lang, want] : cases) {
        // A null pointer removes the variable; without that a value from the case before would
        // still decide the result.
        auto set = [](const char* var, const char* v) { v ? ::setenv(var, v, 1) : ::unsetenv(var); };
        set("LC_ALL", all);
        set("LC_MESSAGES", messages);
        set("LANG", lang);
        EXPECT_EQ(LocaleLanguage(), want)
            << (all ? all : "-") << " " << (messages ? messages : "-") << " " << (lang ? lang : "-");
        SetDefaults();
        EXPECT_EQ(Settings().UserLanguage, want);
    }
    ::setenv("LC_ALL", "C", 1);
}

TEST_F(SettingsStore, LogOptionsMirrorTheLevelBits)
{
    for (int level = 0; level < 32; ++level) {
        Settings().LogLevel = std::uint8_t(level);
        LogLevel2Options(true);
        const SettingsWindowOptions& o = SetupOptions();
        // Weighs each box with its bit to rebuild the level: 5 must tick LogInOut (1) and LogFiles
        // (4) and nothing else.
        EXPECT_EQ(o.LogInOut + 2 * o.LogFriends + 4 * o.LogFiles + 8 * o.LogDebug + 16 * o.LogEvent, level);
        // Cleared so that the level checked next can come from the boxes alone.
        Settings().LogLevel = 0;
        Options2LogLevel();
        EXPECT_EQ(Settings().LogLevel, level);
    }
    // Without a system log the box is off, but its bit stays.
    reg.Put(kKey, "LogLevel", RegDword(LogEvent | LogInOut));
    LoadSettings(engine::ResolveLookup());
    LogLevel2Options(false);
    EXPECT_FALSE(SetupOptions().LogEventEnabled);
    Options2LogLevel();
    ASSERT_TRUE(SaveSettings());
    // 17 is LogEvent (16) plus LogInOut (1): the bit of the disabled box went through the options
    // and the save unharmed.
    EXPECT_EQ(Dword("LogLevel"), 17u);
}

TEST_F(SettingsStore, PerUserMetricsAreOffUnlessStoredOn)
{
    // An empty optional means the item is not put into the store at all, which must give the same
    // result as a stored 0.
    const std::pair<std::optional<std::uint32_t>, bool> cases[] = {{1, true}, {std::nullopt, false}, {0, false}};
    for (const auto& [stored, on] : cases) {
        SCOPED_TRACE(stored ? std::to_string(*stored) : "not stored");
        reg.keys.clear();
        PutAll();
        if (stored)
            reg.Put(kKey, "MetricsUserSeries", RegDword(*stored));
        LoadSettings(engine::ResolveLookup());
        EXPECT_EQ(Settings().MetricsUserSeries, on);
    }
}

// The administrator's values stay as written unless root changed them
// through the service: then the save stores the change and a load reads it.
TEST_F(SettingsStore, AnAdministratorsValueIsWrittenOnlyWhenItChanged)
{
    PutAll();
    reg.Put(kKey, "HistoryDays", RegDword(90));    // the default, written by hand
    reg.Put(kKey, "ServiceGroup", RegString(""));  // empty: the default
    LoadSettings(engine::ResolveLookup());
    reg.log.clear();
    ASSERT_TRUE(SaveSettings());
    // Looks through the whole log, not just the writes under the program's key, so no logged
    // operation of the save may name these values.
    for (const auto& e : reg.log)
        for (const char* name : {"HistoryDays", "ServiceGroup", "MetricsUserLimit", "MetricsUserSeries"})
            EXPECT_EQ(e.find(name), std::string::npos) << e;
    // The empty text stands for the default group and must stay empty; writing the default's name
    // in its place would alter what the administrator entered.
    EXPECT_EQ(reg.Get(kKey, "ServiceGroup")->bytes, "");

    // Both now differ from what was loaded, 7 against 90 for HistoryDays, so this save has to
    // write them. MetricsUserLimit was not touched and stays out of the store.
    Settings().HistoryDays = 7;
    Settings().ServiceGroup = "wheel";
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(Dword("HistoryDays"), 7u);
    EXPECT_EQ(reg.Get(kKey, "MetricsUserLimit"), nullptr);
    LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(Settings().HistoryDays, 7);
    EXPECT_EQ(Settings().ServiceGroup, "wheel");
}
