// The program killed with SIGKILL at random moments of its saves: the
// settings, the exception list and "Ports.dat" must each parse afterwards
// and hold one round whole, the one before the kill or the one it was
// writing, and the temporaries of killed saves must not pile up.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "SaveRounds.h"
#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/ResolveLookup.h"
#include "fakes/Fakes.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/RegFile.h"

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

// The round number that a tagged text carries ("svc-17-0" -> 17), or -1.
long RoundOf(const std::string& text, const std::string& what)
{
    const auto at = text.find(what + "-");
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + what.size() + 1, nullptr, 10);
}

void ExpectSameSettings(const config::ProgramSettings& a, const config::ProgramSettings& b)
{
    EXPECT_EQ(a.LogPath, b.LogPath);
    EXPECT_EQ(a.LogLevel, b.LogLevel);
    EXPECT_EQ(a.LogPurge, b.LogPurge);
    EXPECT_EQ(a.ReadTimer, b.ReadTimer);
    EXPECT_EQ(a.FriendColour, b.FriendColour);
    EXPECT_EQ(a.EnemyColour, b.EnemyColour);
    EXPECT_EQ(a.FriendArrivalSound, b.FriendArrivalSound);
    EXPECT_EQ(a.EnemyDepartureSound, b.EnemyDepartureSound);
    EXPECT_EQ(a.ResolveHost, b.ResolveHost);
    EXPECT_EQ(a.WatchTcpIp, b.WatchTcpIp);
    EXPECT_EQ(a.SmartTcpIp, b.SmartTcpIp);
    EXPECT_EQ(a.UserLanguage, b.UserLanguage);
}

class KilledSaves : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    fakes::FakeNameLookup resolver;
    ScopedInstall<Dialogs> dialogsGuard{dialogs};
    ScopedInstall<Os> osGuard{os};
    ScopedInstall<NameLookup> wsGuard{resolver};
    RegistryPlaces places;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        places = {Dir() + "registry.reg", Dir() + "autostart", Dir() + "sounds"};
        os.exePath = Dir() + "Vardolin";
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override { config::ExceptionTable().Clear(); }

    std::string Dir() const { return tmp.path().toStdString() + "/"; }

    // Everything in the folder but the two files and the autostart folder:
    // what killed saves left behind.
    QStringList Leftovers() const
    {
        QStringList names = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll("registry.reg");
        names.removeAll("Ports.dat");
        names.removeAll("autostart");
        return names;
    }

    // One round saved by this process, as the program does it.
    void SaveRound(std::uint32_t n)
    {
        auto store = MakeFileRegistry(places);
        ScopedInstall<Registry> guard(*store);
        config::Settings() = savetest::SettingsOfRound(n);
        config::ExceptionTable().Assign(savetest::ExceptionRowsOfVersion(2 * n));
        ASSERT_TRUE(config::SaveSettings());
        config::ExceptionTable().Assign(savetest::ExceptionRowsOfVersion(2 * n + 1));
        ASSERT_TRUE(config::SaveExceptionEntries());
        config::PortTable().Assign(savetest::PortsOfRound(n));
        ASSERT_TRUE(config::WritePortTable());
    }

    struct Seen {
        long settings = 0, robList = 0, ports = 0;
    };

    // Reads all three back as the program's next start would, checks that
    // each holds one round exactly and that no file is ahead of the save
    // order (settings, then the exception list twice, then the ports) or
    // behind what it held before. A new helper starts after the settings'
    // round, so a killed round's later files may be skipped, never reversed.
    Seen CheckFiles(const Seen& before)
    {
        Seen now;
        const std::string text = ReadFile(places.file);
        regfile::Hive hive;
        const auto error = regfile::Parse(text, hive);
        EXPECT_EQ(error, std::nullopt) << error->line << ": fault " << int(error->fault);

        auto store = MakeFileRegistry(places);
        ScopedInstall<Registry> guard(*store);
        dialogs.shown.clear();
        config::LoadSettings(engine::ResolveLookup());
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
        now.settings = RoundOf(config::Settings().LogPath, "round");
        EXPECT_GE(now.settings, before.settings);
        ExpectSameSettings(config::Settings(), savetest::SettingsOfRound(std::uint32_t(now.settings)));

        const auto& rob = config::ExceptionTable().Rows();
        EXPECT_FALSE(rob.empty());
        now.robList = rob.empty() ? -1 : RoundOf(rob[0][config::rcName], "HOST");
        EXPECT_EQ(rob, savetest::ExceptionRowsOfVersion(std::uint32_t(now.robList)));
        EXPECT_GE(now.robList, before.robList);
        EXPECT_LE(now.robList, 2 * now.settings + 1);
        // No value of a longer, older list may stay behind in the key.
        const regfile::Key* robKey = hive.Find("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson");
        EXPECT_TRUE(robKey && robKey->values.size() == rob.size());

        const std::string ports = ReadFile(config::PortsFileName());
        const auto rows = config::ParsePortsFile(ports);
        EXPECT_FALSE(rows.empty());
        now.ports = rows.empty() ? -1 : RoundOf(rows[0][config::pcName], "svc");
        EXPECT_EQ(ports, config::FormatPortsFile(savetest::PortsOfRound(std::uint32_t(now.ports))));
        EXPECT_GE(now.ports, before.ports);
        EXPECT_LE(now.ports, now.settings);
        return now;
    }
};

}  // namespace

TEST_F(KilledSaves, EveryFileHoldsTheOldRoundOrTheNewOneWhole)
{
    SaveRound(0);
    Seen seen = CheckFiles({});
    ASSERT_EQ(seen.settings, 0);
    ASSERT_EQ(seen.robList, 1);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARDOLIN_REGISTRY", QString::fromStdString(places.file));
    env.insert("VARDOLIN_AUTOSTART_DIR", QString::fromStdString(places.autostartDir));
    env.insert("LC_ALL", "C");

    std::random_device rd;
    const unsigned seedValue = rd();
    std::mt19937 rng(seedValue);
    // A round takes a few milliseconds (three synced renames); the kills
    // spread over the first rounds, where each lands in a different phase.
    std::uniform_int_distribution<int> delayUs(0, 25000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    int kills = 0, maxLeftovers = 0;
    for (int attempt = 0; kills < 220 && attempt < 400 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", seed " + std::to_string(seedValue));
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const long first = seen.settings + 1;
        helper.start(VARDOLIN_SAVE_LOOP, {"--program", tmp.path(), QString::number(first)});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(helper.waitForReadyRead(10000)) << "the helper never started saving";
        // Every other kill waits for a whole round first, so saves that
        // replace one of this helper's own go on being killed however slow
        // the machine is.
        if (attempt % 2 == 1) {
            QByteArray out = helper.readAll();
            for (int wait = 0; !out.contains("saved") && wait < 100 && helper.state() == QProcess::Running; ++wait)
                if (helper.waitForReadyRead(200))
                    out += helper.readAll();
            ASSERT_TRUE(out.contains("saved")) << "the helper never finished a round";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        if (helper.state() == QProcess::Running) {
            helper.kill();  // SIGKILL
            ++kills;
        }
        ASSERT_TRUE(helper.waitForFinished(10000));
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << "the helper ended on its own: a save failed";

        const Seen now = CheckFiles(seen);
        if (::testing::Test::HasFailure())
            break;
        seen = now;
        maxLeftovers = std::max(maxLeftovers, int(Leftovers().size()));
    }
    std::printf("kills survived: %d, last rounds: settings %ld, exception list %ld, ports %ld, "
                "most leftovers at once: %d\n",
                kills, seen.settings, seen.robList, seen.ports, maxLeftovers);
    EXPECT_GE(kills, 200);
    EXPECT_GT(seen.settings, 20) << "too few saves completed between the kills to test anything";
    // Temporaries of killed saves are removed by later saves once no one
    // holds them and they are a few seconds old; a save after that leaves
    // the folder clean.
    EXPECT_LE(maxLeftovers, 100) << Leftovers().join(" ").toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    SaveRound(std::uint32_t(seen.settings + 1));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(" ").toStdString();
}

// Only the store's own temporaries are removed, and only dead ones: a file a
// living save holds locked, a fresh one, and anything of another name stay.
TEST_F(KilledSaves, StaleTemporariesOfTheStoreAreRemovedAndNothingElse)
{
    auto touch = [&](const std::string& name, bool old) {
        const std::string path = Dir() + name;
        std::ofstream(path) << "x";
        if (old) {
            const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return path;
    };
    const std::string stale = touch(".registry.reg.Ab12Cd", true);
    const std::string stale2 = touch(".registry.reg.zzzzzz", true);
    const std::string stalePorts = touch("Ports.dat.q1W2e3", true);  // QSaveFile's pattern
    const std::string fresh = touch(".registry.reg.Fresh1", false);
    const std::string locked = touch(".registry.reg.Locked", true);
    const std::string keep[] = {
        touch(".registry.reg.toolong7", true), touch(".registry.reg.ab-_cd", true),
        touch("registry.reg.Ab12Cd", true),    touch(".other.reg.Ab12Cd", true),
        touch(".registry.reg.bak", true),      fresh,
        touch("Ports.dat.Fresh1", false),      touch("Ports.dat.bak", true),
        touch("Ports.dat.toolong", true),      locked,
    };
    ASSERT_EQ(::mkdir((Dir() + ".registry.reg.Dir123").c_str(), 0755), 0);
    const int lockFd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);  // as a save in progress in another copy holds it

    auto store = MakeFileRegistry(places);
    HKEY key = 0;
    ASSERT_EQ(store->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Vardolin", 0, KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    ASSERT_EQ(store->RegSetValueExA(key, "ReadTimer", RegDword(4)), ERROR_SUCCESS);
    ASSERT_EQ(store->RegFlushKey(key), ERROR_SUCCESS);
    config::PortTable().Assign({{"22", "ssh", ""}});
    ASSERT_TRUE(config::WritePortTable());
    ::close(lockFd);

    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stale)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stale2)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stalePorts)));
    for (const auto& path : keep)
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << path;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Dir() + ".registry.reg.Dir123")).isDir());
    regfile::Hive hive;
    EXPECT_EQ(regfile::Parse(ReadFile(places.file), hive), std::nullopt);
    EXPECT_EQ(ReadFile(Dir() + "Ports.dat"), "22,ssh,\r\n");
}
