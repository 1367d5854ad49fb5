// The settings file a save writes, byte for byte: the defaults of a first
// run, and every value away from its default over the administrator's own
// values. The expected files are what the program has always written; a
// change here is a change of the file every installed copy reads.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <fstream>
#include <sstream>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/ResolveLookup.h"
#include "fakes/FakeNameLookup.h"
#include "fakes/Fakes.h"
#include "platform/linux/LinuxRegistry.h"

using namespace vardolin;
using namespace vardolin::platform;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    fakes::FakeNameLookup names;
    ScopedInstall<Dialogs> dialogsGuard{dialogs};
    ScopedInstall<Os> osGuard{os};
    ScopedInstall<NameLookup> namesGuard{names};
    RegistryPlaces places;
    std::unique_ptr<Registry> store;
    std::optional<ScopedInstall<Registry>> storeGuard;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        places = {Dir() + "etc/registry.reg", Dir() + "autostart", Dir() + "sounds"};
        os.exePath = Dir() + "bin/vardolin";
        ::setenv("LC_ALL", "C", 1);
        config::Settings() = config::ProgramSettings{};
        config::ExceptionTable().Clear();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "etc")));
        store = MakeFileRegistry(places);
        storeGuard.emplace(*store);
    }
    void TearDown() override
    {
        storeGuard.reset();
        config::ExceptionTable().Clear();
    }
    std::string Dir() const { return tmp.path().toStdString() + "/"; }

    // The file as saved, the test's folder written as @DIR@/, against the
    // expected file; what was written stays beside the build for a diff.
    void ExpectFileAs(const char* fixture)
    {
        const std::string written = Replaced(ReadFile(places.file), Dir(), "@DIR@/");
        const std::string expected = ReadFile(std::string(VARDOLIN_FIXTURES) + "/settings/" + fixture);
        if (written != expected) {
            const std::string kept = std::string(VARDOLIN_BINARY_DIR) + "/tests/" + fixture + ".written";
            std::ofstream(kept, std::ios::binary) << written;
            ADD_FAILURE() << "the saved file differs from " << fixture << "; it is in " << kept;
        }
    }
};

TEST_F(SettingsFile, TheDefaultsOfAFirstRunAreSavedAsAlways)
{
    config::LoadSettings(engine::ResolveLookup());
    ASSERT_TRUE(config::SaveSettings());
    EXPECT_TRUE(dialogs.shown.empty());
    ExpectFileAs("default-save.reg");
}

TEST_F(SettingsFile, EveryValueAwayFromItsDefaultIsSavedAsAlways)
{
    // What only the administrator stores, and the older names, kept as found.
    std::ofstream(places.file, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"Language\"=\"1038\"\r\n\"LogEnabled\"=dword:00000001\r\n\"ServiceGroup\"=\"wheel\"\r\n"
           "\"HistoryDays\"=dword:00000007\r\n\"MetricsUserLimit\"=dword:00000003\r\n"
           "\"MetricsUserSeries\"=dword:00000001\r\n";
    config::LoadSettings(engine::ResolveLookup());
    ASSERT_TRUE(dialogs.shown.empty());
    config::ProgramSettings& s = config::Settings();
    s.UserLanguage = 1038;
    s.LogPath = "/var/log/vardolin \"x\"\\/";
    s.LogLevel = 31;
    s.LogPurge = -7;
    s.ReadTimer = 2147483;
    s.FriendColour = 0xFFFFFFFF;
    s.EnemyColour = 0x00010203;
    s.ColorText = 0x00FFFFFF;
    s.ColorSelect = 0;
    s.FriendArrivalSound = "/snd/be barát.wav";
    s.FriendDepartureSound = "/snd/ki.wav";
    s.EnemyArrivalSound = "/snd/ellenség \"be\".wav";
    s.EnemyDepartureSound = "/snd/ki2.wav";
    s.ResolveHost = true;
    s.WatchTcpIp = false;
    s.SmartTcpIp = false;
    s.IncomingTcpIp = true;
    s.Notify = false;
    s.NotifyEvery = true;
    s.TrayIcon = true;
    s.AutoStart = true;
    ASSERT_TRUE(config::AddException("ŐS-GÉP", "10.0.0.8"));
    ASSERT_TRUE(config::AddException("PC2", ""));
    ASSERT_TRUE(config::SaveSettings());
    EXPECT_TRUE(dialogs.shown.empty());
    ExpectFileAs("full-save.reg");

    // Back at the defaults, the values stored only while away from them go.
    s.IncomingTcpIp = false;
    s.Notify = true;
    s.NotifyEvery = false;
    s.TrayIcon = false;
    ASSERT_TRUE(config::SaveSettings());
    const std::string text = ReadFile(places.file);
    for (const char* name : {"IncomingTcpIp", "Notify", "TrayIcon"})
        EXPECT_EQ(text.find(std::string("\"") + name + "\""), std::string::npos) << name;
}

}  // namespace
