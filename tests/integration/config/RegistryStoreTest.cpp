// The settings through the real registry store: a .reg file, the autostart
// folder checked by desktop-file-validate, and saves killed half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/ResolveLookup.h"
#include "fakes/Fakes.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/RegFile.h"
#include "support/Bounded.h"

using namespace vardolin;
using namespace vardolin::platform;

namespace {

// Binary mode keeps CR LF and NUL bytes as they are, so comparisons are byte for byte. A file that
// can't be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the whole content. It creates no folder and reports no failure; the stream closes on
// return, so the bytes are there for the next reader.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// What regedit writes: UTF-16LE after a byte-order mark, CR LF line ends.
std::string Utf16File(const std::string& utf8)
{
    std::string out = "\xFF\xFE";
    // Goes by UTF-16 code units, so a character beyond U+FFFF comes out as a surrogate pair:
    // U+1F600 gives D83D DE00, written as the bytes 3D D8 00 DE.
    for (char16_t u : QString::fromStdString(utf8).toStdU16String()) {
        // Low byte first: "Ő" (U+0150) becomes 50 01.
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// Uses lstat, which neither opens the file nor follows a link, so it can't block on a pipe that
// has no writer. A missing path gives false.
bool IsFifo(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The files in a folder besides the ones named (temporaries of a save).
QStringList OtherFiles(const std::string& dir, const QStringList& named)
{
    QStringList others;
    // Hidden and System widen the listing to dot files and special files, so a leftover temporary
    // counts whatever its name looks like.
    for (const QString& f : QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!named.contains(f))
            others << f;
    return others;
}

using namespace std::chrono_literals;

// exitCode is -1 when the program did not start, did not finish in time or crashed; output then
// holds the error text or whatever was printed.
struct RunResult {
    int exitCode;
    std::string output;
};

// Runs a program to its end, with 10 seconds to start and 60 to finish. After a timeout the
// QProcess destructor kills what is still running.
RunResult RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    // stderr goes into the same output, so a test that expects "" also rules out warnings.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return {-1, "did not run: " + p.errorString().toStdString()};
    // After a crash exitCode() has no meaning, so -1 stands in for it and can't pass for success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

const char* const kUnknownParts = "Windows Registry Editor Version 5.00\n"
                                  "\n"
                                  "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n"
                                  "\"Language\"=\"1038\"\n"
                                  "\"FutureOption\"=hex(b):01,00,00,00,00,00,00,00\n"
                                  "\"ReadTimer\"=dword:00000004\n"
                                  "\n"
                                  "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\n"
                                  "\"RobList0\"=\"\\\"JOHN SMITH\\\",10.0.0.1\"\n"
                                  "\"RobList1\"=\"SERVER\"\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Someone Else]\n"
                                  "@=\"theirs\"\n";

}  // namespace

// Gives each test a store in its own temporary folder, with dialogs, process data and name lookup
// faked. Member order matters: the fakes come before their guards and the store before storeGuard,
// so on destruction each guard goes before the object it installed.
class RegistryStore : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    fakes::FakeNameLookup resolver;  // the resolver is not what these tests are about
    ScopedInstall<Dialogs> dialogsGuard{dialogs};
    ScopedInstall<Os> osGuard{os};
    ScopedInstall<NameLookup> wsGuard{resolver};
    RegistryPlaces places;
    std::unique_ptr<Registry> store;
    // Optional, so that NewRun can uninstall one store and install the next in the middle of a
    // test.
    std::optional<ScopedInstall<Registry>> storeGuard;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // None of these folders exists yet. Tests create the ones they need, and the missing sound
        // folder is itself a case (an empty MediaPath).
        places = {Dir() + "etc/vardolin/registry.reg", Dir() + "xdg/autostart", Dir() + "sounds"};
        // Also fixes the default LogPath, which the tests expect to be the executable's folder,
        // Dir() + "bin/".
        os.exePath = Dir() + "bin/vardolin";
        ::setenv("LC_ALL", "C", 1);
        // The settings and the exception table are global to the process, so what an earlier test
        // left must go before the first load.
        config::Settings() = config::ProgramSettings{};
        config::ExceptionTable().Clear();
        // Must follow the assignment of places, which the store is made from.
        NewRun();
    }
    // Uninstalls the store while it still exists and empties the global table, so no rows reach
    // the next test.
    void TearDown() override
    {
        storeGuard.reset();
        config::ExceptionTable().Clear();
    }

    // Ends with a slash; callers append names directly.
    std::string Dir() const { return tmp.path().toStdString() + "/"; }
    std::string DesktopFile() const { return places.autostartDir + "/vardolin.desktop"; }
    // A new start of the program: the store reads its file afresh.
    void NewRun()
    {
        // The guard goes first: assigning to store destroys the old registry, which must not still
        // be installed at that moment. The global settings stay as they are, so a test that wants
        // a full restart also resets config::Settings().
        storeGuard.reset();
        store = MakeFileRegistry(places);
        storeGuard.emplace(*store);
    }
    // Creates the store's folder if needed and replaces the file. The store isn't told: tests seed
    // after SetUp has made it, which relies on the file being read at first use. Once it has been
    // read, a new text needs RegReload or NewRun.
    void Seed(const std::string& text)
    {
        QDir().mkpath(QString::fromStdString(Dir() + "etc/vardolin"));
        WriteFile(places.file, text);
    }
};

// The service's reload: the store reads the file as it is now, but never
// while a key is open.
TEST_F(RegistryStore, AReloadReadsTheFileAsItIsNowButNotUnderAnOpenKey)
{
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n";
    Seed(head + "\"ReadTimer\"=dword:00000004\r\n");
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().ReadTimer, 4);

    // Changes the file behind the store's back. The next load must still give 4, since the store
    // has read its file and nobody asked for a reload.
    WriteFile(places.file, head + "\"ReadTimer\"=dword:00000007\r\n");
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().ReadTimer, 4) << "read once, until told";

    HKEY open = 0;
    ASSERT_EQ(store->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Vardolin", KEY_READ, open), ERROR_SUCCESS);
    // Asked for while a key is open, so it must have no effect: the load after it still gives 4,
    // not 7.
    store->RegReload();
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().ReadTimer, 4);
    store->RegCloseKey(open);

    // Asks again now that the key is closed, so the test doesn't depend on whether the earlier
    // request was remembered.
    store->RegReload();
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().ReadTimer, 7);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Loads a file with foreign parts, changes settings of several kinds, saves, and reads back twice:
// once through a new store and once by parsing the file itself.
TEST_F(RegistryStore, SettingsRoundTripAndUnknownPartsSurvive)
{
    Seed(kUnknownParts);
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageHungarian);
    EXPECT_EQ(config::Settings().ReadTimer, 4);
    // RobList0 and RobList1 give one row each. The quotes around JOHN SMITH belong to the list
    // format and are gone from the cell; SERVER has no address.
    ASSERT_EQ(config::ExceptionTable().RowCount(), 2);
    EXPECT_EQ(config::ExceptionTable().Cell(0, 0), "JOHN SMITH");

    // A reference to the global object, so after the reset and reload below s shows the values
    // just loaded.
    auto& s = config::Settings();
    s.ReadTimer = 12;
    // Holds quotes and a backslash, which a .reg text must escape; the sound path next to it
    // covers letters outside ASCII.
    s.LogPath = "/var/log/vardolin \"x\"\\/";
    s.FriendArrivalSound = "/usr/share/sounds/árvíztűrő.wav";
    s.FriendColour = 0x00ABCDEF;
    s.LogLevel = config::LogInOut | config::LogDebug;
    s.WatchTcpIp = false;
    // Goes in as lower case and is expected back as "ŐS-GÉP", so the upper-casing has to cope with
    // accented letters. The new row comes after the two loaded ones.
    config::AddException("ős-gép", "10.0.0.8");
    ASSERT_TRUE(config::SaveSettings());

    NewRun();
    // Without this reset the checks below could pass on values still in memory.
    config::Settings() = config::ProgramSettings{};
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(s.ReadTimer, 12);
    EXPECT_EQ(s.LogPath, "/var/log/vardolin \"x\"\\/");
    EXPECT_EQ(s.FriendArrivalSound, "/usr/share/sounds/árvíztűrő.wav");
    EXPECT_EQ(s.FriendColour, 0x00ABCDEFu);
    EXPECT_EQ(s.LogLevel, config::LogInOut | config::LogDebug);
    EXPECT_FALSE(s.WatchTcpIp);
    std::vector<std::string> names;
    for (const auto& r : config::ExceptionTable().Rows())
        names.push_back(r[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"JOHN SMITH", "SERVER", "ŐS-GÉP"}));

    const std::string text = ReadFile(places.file);
    regfile::Hive hive;
    // Parse returns nothing on success and the problem otherwise.
    ASSERT_EQ(regfile::Parse(text, hive), std::nullopt) << text;
    auto* product = hive.Find("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(regfile::FindValue(*product, "Language")->data, RegString("1038"));
    // hex(b) in the seed is type 0x0b. A save that dropped the value or turned it into another
    // type fails here.
    EXPECT_EQ(regfile::FindValue(*product, "FutureOption")->data.type, 0x0bu);
    auto* other = hive.Find("HKEY_CURRENT_USER\\Software\\Someone Else");
    ASSERT_NE(other, nullptr);
    // The empty name stands for the key's default value, written as @ in the file.
    EXPECT_EQ(regfile::FindValue(*other, "")->data, RegString("theirs"));
    // A row is written back with its comma even when the address is empty, so "SERVER" becomes
    // "SERVER,". A name with a space, as in RobList0, keeps its inner quotes.
    EXPECT_NE(text.find("\"RobList1\"=\"SERVER,\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"RobList0\"=\"\\\"JOHN SMITH\\\",10.0.0.1\"\n"), std::string::npos) << text;
}

// One bad line makes the whole file unusable: the load falls back to defaults, and a later save
// refuses instead of replacing text the user could still repair.
TEST_F(RegistryStore, ABrokenFileIsReportedOnceAndNeverOverwritten)
{
    const std::string broken = std::string(kUnknownParts) + "\"Half\"=dword:\n";
    Seed(broken);
    config::LoadSettings(engine::ResolveLookup());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(places.file), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find(" 14. sor"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(config::Settings().ReadTimer, 1);  // defaults kept
    // The Language line stands well before the fault, yet its Hungarian must not be applied:
    // nothing is taken from a file that fails to parse.
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageEnglish);

    dialogs.shown.clear();
    // Gives the save something to write, so its refusal isn't just a save without changes.
    config::Settings().ReadTimer = 30;
    EXPECT_FALSE(config::SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("nem írja felül"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(ReadFile(places.file), broken);
    // Just the store file is there: the refused save left neither a temporary nor a backup.
    EXPECT_EQ(QDir(QString::fromStdString(Dir() + "etc/vardolin")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Covers two ways a folder can refuse a new file: a path component that is a plain file, and a
// folder without write permission. The message must carry the reason, and what was on disk must
// stay as it was.
TEST_F(RegistryStore, ASaveThatCannotWriteTellsWhyAndKeepsTheOldFile)
{
    Seed(kUnknownParts);
    config::LoadSettings(engine::ResolveLookup());
    // The folder of the store replaced by a file: nothing can be created in it.
    places.file = Dir() + "blocker/registry.reg";
    WriteFile(Dir() + "blocker", "not a folder");
    // The store is made from places, so the changed path counts from the next store on.
    NewRun();
    config::Settings().ReadTimer = 30;
    EXPECT_FALSE(config::SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("A beállítások nem lettek elmentve"), std::string::npos);
    EXPECT_NE(dialogs.shown[0].text.find(Dir() + "blocker"), std::string::npos) << dialogs.shown[0].text;
    // The message names the file itself and the way to a file of one's own.
    EXPECT_NE(dialogs.shown[0].text.find(places.file), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("VARDOLIN_REGISTRY"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(ReadFile(Dir() + "blocker"), "not a folder");

    if (::geteuid() != 0) {  // permissions do not stop root
        // Back to the seeded file, which the failed save above did not touch.
        places.file = Dir() + "etc/vardolin/registry.reg";
        NewRun();
        dialogs.shown.clear();
        ::chmod((Dir() + "etc/vardolin").c_str(), 0555);
        // EXPECT rather than ASSERT, so that the permissions are restored after a failure too and
        // the temporary folder can be removed.
        EXPECT_FALSE(config::SaveSettings());
        ::chmod((Dir() + "etc/vardolin").c_str(), 0755);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find("Permission denied"), std::string::npos) << dialogs.shown[0].text;
        EXPECT_EQ(ReadFile(places.file), kUnknownParts);
    }
}

// Switches autostart on and off for a plain path and for one full of characters that need quoting
// in a desktop entry. Each round ends with the entry deleted, which is why the next one can start
// by expecting AutoStart to be false.
TEST_F(RegistryStore, AutostartIsAValidDesktopEntryThatFollowsTheSetting)
{
    for (const std::string& exe : {Dir() + "bin/vardolin", Dir() + "My Apps/100% \"sure\" $HOME `x` \\/vardolin"}) {
        SCOPED_TRACE(exe);
        os.exePath = exe;
        config::LoadSettings(engine::ResolveLookup());
        EXPECT_FALSE(config::Settings().AutoStart);
        config::Settings().AutoStart = true;
        ASSERT_TRUE(config::SaveSettings());  // creates the autostart folder too
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(DesktopFile())));
        const RunResult v = RunProgram("desktop-file-validate", {QString::fromStdString(DesktopFile())});
        EXPECT_EQ(v.exitCode, 0) << v.output;
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        EXPECT_EQ(v.output, "");
        const std::string entry = ReadFile(DesktopFile());
        EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
        EXPECT_NE(entry.find("Name=Vardolin\n"), std::string::npos);

        NewRun();
        config::LoadSettings(engine::ResolveLookup());
        EXPECT_TRUE(config::Settings().AutoStart);
        RegData value;
        HKEY run = 0;
        // Programs are registered for autostart under this Run key. Here its value has to come
        // from the desktop entry, so opening it checks how the store maps one to the other.
        ASSERT_EQ(store->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Run",
                                       KEY_READ, run),
                  ERROR_SUCCESS);
        ASSERT_EQ(store->RegQueryValueExA(run, "Vardolin", &value), ERROR_SUCCESS);
        store->RegCloseKey(run);
        // The path must come back exactly, with the entry's quoting undone: spaces, percent sign,
        // quotes, dollar, backticks and backslash.
        EXPECT_EQ(value.bytes, exe);

        // Switching the setting off must delete the entry, not just change it.
        config::Settings().AutoStart = false;
        ASSERT_TRUE(config::SaveSettings());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(DesktopFile())));
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// The two parts of a save are separate: the settings reach their file although the autostart entry
// fails, but SaveSettings still returns false and one message tells why.
TEST_F(RegistryStore, AnAutostartEntryThatCannotBeWrittenIsTold)
{
    // With a plain file named xdg, the folder xdg/autostart can't be created.
    WriteFile(Dir() + "xdg", "not a folder");
    config::LoadSettings(engine::ResolveLookup());
    config::Settings().AutoStart = true;
    EXPECT_FALSE(config::SaveSettings());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("Az automatikus indítás"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(places.file)));  // the settings themselves were saved
}

// MediaPath isn't stored but derived from whether the sound folder exists: empty without it, the
// folder's path with it.
TEST_F(RegistryStore, MediaPathIsTheSoundFolderWhenThereIsOne)
{
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().MediaPath, "");
    QDir().mkpath(QString::fromStdString(places.soundDir));
    NewRun();
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().MediaPath, places.soundDir);
    ASSERT_TRUE(config::SaveSettings());
    EXPECT_EQ(ReadFile(places.file).find("MediaPath"), std::string::npos);  // never written
}

// Each variable overrides one place. They are set for the whole process, so they are removed again
// before the defaults are checked; the other tests name their places themselves.
TEST_F(RegistryStore, PlacesComeFromTheEnvironment)
{
    ::setenv("VARDOLIN_REGISTRY", "/tmp/x/reg.reg", 1);
    ::setenv("VARDOLIN_AUTOSTART_DIR", "/tmp/x/auto", 1);
    RegistryPlaces p = DefaultRegistryPlaces();
    EXPECT_EQ(p.file, "/tmp/x/reg.reg");
    EXPECT_EQ(p.autostartDir, "/tmp/x/auto");
    ::unsetenv("VARDOLIN_REGISTRY");
    ::unsetenv("VARDOLIN_AUTOSTART_DIR");
    // With neither variable set the system-wide paths apply. The test compares the paths and makes
    // no store on them.
    p = DefaultRegistryPlaces();
    EXPECT_EQ(p.file, "/etc/vardolin/registry.reg");
    EXPECT_EQ(p.autostartDir, "/etc/xdg/autostart");
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST_F(RegistryStore, KilledSavesLeaveAWholeFile)
{
    const std::string seed = std::string(kUnknownParts);
    Seed(seed);
    // Depends on n alone, so the expected text can be rebuilt from the saved counter; it must
    // match what the helper writes. Length and letter change from save to save, which shows up a
    // mix of two saves: n = 8 gives 120000 times "i" and then "8".
    auto payload = [](std::uint32_t n) {
        return std::string(100000 + (n % 7) * 20000, char('a' + n % 26)) + std::to_string(n);
    };
    std::random_device rd;
    // Printed in each round's trace, so that the delays of a failed run can be repeated.
    const unsigned seedValue = rd();
    std::mt19937 rng(seedValue);
    // Up to 30 ms, so that the kills land at different points of a save.
    std::uniform_int_distribution<int> delayUs(0, 30000);
    std::uint32_t last = 0;
    int kills = 0;
    // The file isn't seeded again between rounds: each helper starts from what the killed one
    // before it left.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seedValue));
        QProcess helper;
        helper.start(VARDOLIN_SAVE_LOOP, {QString::fromStdString(places.file)});
        ASSERT_TRUE(helper.waitForStarted(10000));
        // Half the rounds aim anywhere from the start, the other half only
        // after a save has finished, so a slow machine still kills saves
        // that replace an earlier one.
        if (round % 2 == 1) {
            ASSERT_TRUE(helper.waitForReadyRead(10000)) << "the helper never finished a save";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        if (helper.state() == QProcess::Running) {
            helper.kill();  // SIGKILL
            ++kills;
        }
        // Waits until the process is gone, so nothing can change the file while it is read and
        // checked.
        ASSERT_TRUE(helper.waitForFinished(10000));

        const std::string text = ReadFile(places.file);
        regfile::Hive hive;
        // A truncated or half-written file would fail to parse here or miss one of the keys below.
        ASSERT_EQ(regfile::Parse(text, hive), std::nullopt) << text.substr(0, 300);
        ASSERT_NE(hive.Find("HKEY_CURRENT_USER\\Software\\Someone Else"), nullptr);
        ASSERT_NE(hive.Find("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson"), nullptr);
        auto* product = hive.Find("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin");
        ASSERT_NE(product, nullptr);
        auto* counter = regfile::FindValue(*product, "Counter");
        if (!counter) {
            EXPECT_EQ(text, seed);  // no save finished yet: still the old file, byte for byte
            continue;
        }
        // A Counter that isn't a dword counts as 0 and so fails the next check once a save has
        // been seen.
        const std::uint32_t n = RegDwordValue(counter->data).value_or(0);
        // Equal is allowed: a helper killed before its first finished save leaves the previous
        // count. A lower one would mean that an older state came back.
        EXPECT_GE(n, last);
        auto* p = regfile::FindValue(*product, "Payload");
        ASSERT_NE(p, nullptr);
        // Counter and Payload must stem from the same save.
        EXPECT_EQ(p->data.bytes, payload(n));
        last = n;
    }
    // Guards against an empty success: a run without kills or without a finished save would prove
    // nothing.
    EXPECT_GT(kills, 0);
    EXPECT_GT(last, 0u) << "no save ever completed";
}

// Checks that the build put Ports.dat beside the program, then runs the copying script twice in a
// temporary folder: the first run creates the table, the second must leave a user's own table
// alone.
TEST(PortsBesideTheExecutable, BuildPutsTheDefaultTableThereAndNeverReplacesOne)
{
    const QString exeDir = QFileInfo(VARDOLIN_EXE).absolutePath();
    const std::string shipped = ReadFile(VARDOLIN_SOURCE_DIR "/src/res/Ports.dat");
    // ReadFile gives "" for a missing file, so without this check two missing files would compare
    // as equal.
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(QFileInfo::exists(exeDir + "/Ports.dat"));

    QTemporaryDir tmp;
    const std::string dst = tmp.path().toStdString() + "/Ports.dat";
    // CMake needs the -D definitions before -P, or the script doesn't see them.
    const QStringList args = {"-DPORTS_SRC=" VARDOLIN_SOURCE_DIR "/src/res/Ports.dat",
                              QString::fromStdString("-DPORTS_DST=" + dst), "-P",
                              VARDOLIN_SOURCE_DIR "/src/res/ports.cmake"};
    RunResult r = RunProgram(VARDOLIN_CMAKE, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(dst), shipped);
    // Stands for a table edited by the user; its content differs from the shipped one, so a second
    // copy would show.
    WriteFile(dst, "8080,mine,\r\n");
    r = RunProgram(VARDOLIN_CMAKE, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(dst), "8080,mine,\r\n");
}

// Uses the store directly, without the settings code: lookup of keys and values, access rights,
// handles, the moment of writing, and the read-only MediaPath.
TEST_F(RegistryStore, KeysBehaveAsTheRegistryCallsPromise)
{
    Seed(kUnknownParts);
    HKEY k = 0, sub = 0;
    EXPECT_EQ(store->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Nothing", KEY_READ, k), ERROR_FILE_NOT_FOUND);
    // keys compare without case; a leading backslash starts at the root
    ASSERT_EQ(store->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\vardolin", KEY_READ, k), ERROR_SUCCESS);
    // Without a leading backslash the name is taken relative to the open key k.
    ASSERT_EQ(store->RegOpenKeyExA(k, "Robinson", KEY_READ, sub), ERROR_SUCCESS);
    RegData d;
    // Value names compare without case as well: the file has RobList1.
    EXPECT_EQ(store->RegQueryValueExA(sub, "roblist1", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, RegString("SERVER"));
    // A null data pointer asks just whether the value exists.
    EXPECT_EQ(store->RegQueryValueExA(sub, "RobList2", nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store->RegCloseKey(sub), ERROR_SUCCESS);
    ASSERT_EQ(store->RegOpenKeyExA(k, "\\SoftWare", KEY_READ, sub), ERROR_SUCCESS);  // exists above a key
    EXPECT_EQ(store->RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(store->RegSetValueExA(k, "X", RegDword(1)), ERROR_ACCESS_DENIED);  // opened for reading
    EXPECT_EQ(store->RegCloseKey(k), ERROR_SUCCESS);
    // k still holds the old handle value; closing it a second time must be refused.
    EXPECT_EQ(store->RegCloseKey(k), ERROR_INVALID_HANDLE);

    // Nothing reaches the file before the key is flushed or closed.
    ASSERT_EQ(store->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Vardolin\\New\\Deep", 0, KEY_ALL_ACCESS, k),
              ERROR_SUCCESS);
    EXPECT_EQ(store->RegSetValueExA(k, "V", RegString("1")), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(places.file), kUnknownParts);
    EXPECT_EQ(store->RegCloseKey(k), ERROR_SUCCESS);
    // The header must be followed directly by its value, in the .reg form.
    EXPECT_NE(ReadFile(places.file).find("[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\New\\Deep]\n\"V\"=\"1\"\n"),
              std::string::npos);

    // MediaPath is read-only; other values of its key live in the file.
    ASSERT_EQ(store->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Microsoft\\Windows\\CurrentVersion", 0,
                                     KEY_ALL_ACCESS, k),
              ERROR_SUCCESS);
    EXPECT_EQ(store->RegSetValueExA(k, "MediaPath", RegString("/x")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store->RegSetValueExA(k, "Other", RegString("y")), ERROR_SUCCESS);
    EXPECT_EQ(store->RegCloseKey(k), ERROR_SUCCESS);
    // A new store, so "Other" has to come from the file and not from memory.
    NewRun();
    ASSERT_EQ(store->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Microsoft\\Windows\\CurrentVersion", KEY_READ, k),
              ERROR_SUCCESS);
    EXPECT_EQ(store->RegQueryValueExA(k, "Other", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, RegString("y"));
    store->RegCloseKey(k);
}

// A folder or a FIFO where the store should be: the load does not wait for
// a writer, says which file and why, and the store is never written.
TEST_F(RegistryStore, AStoreThatCannotBeReadIsNeverWritten)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        // The fake dialogs live through both rounds, so the folder round's messages must go before
        // the FIFO round counts its own.
        dialogs.shown.clear();
        QDir().mkpath(QString::fromStdString(Dir() + "etc/vardolin"));
        if (fifo)
            ASSERT_EQ(::mkfifo(places.file.c_str(), 0644), 0);
        else
            QDir().mkpath(QString::fromStdString(places.file));
        NewRun();
        std::optional<RegProblem> problem;
        // Opening a FIFO for reading normally waits for a writer. The time limit turns such a wait
        // into a failed test instead of a hang.
        ASSERT_TRUE(testsupport::FinishesWithin(5s, {places.file}, [&] {
            problem = store->RegLoadProblem();
            config::LoadSettings(engine::ResolveLookup());
        }));
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->file, places.file);
        // The fault lies with the whole file, so there is no line to name and the number is 0.
        EXPECT_EQ(problem->line, 0);
        EXPECT_EQ(problem->fault, RegFault::Unreadable);
        EXPECT_NE(problem->detail.find(fifo ? "named pipe" : "directory"), std::string::npos) << problem->detail;
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find(places.file), std::string::npos) << dialogs.shown[0].text;
        EXPECT_NE(dialogs.shown[0].text.find(problem->detail), std::string::npos) << dialogs.shown[0].text;
        HKEY k = 0;
        // The refusal already comes when the key is opened for writing, before any value could be
        // set.
        EXPECT_EQ(store->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Vardolin", 0, KEY_ALL_ACCESS, k),
                  ERROR_BADDB);
        EXPECT_FALSE(config::SaveSettings());
        // After the failed save the path must still be what it was, a FIFO in one round and a
        // folder in the other.
        EXPECT_EQ(IsFifo(places.file), fifo);
        EXPECT_EQ(QFileInfo(QString::fromStdString(places.file)).isDir(), !fifo);
        // Of this and the unlink after it, one removes what the round made; the other fails
        // without effect.
        QDir().rmdir(QString::fromStdString(places.file));
        ::unlink(places.file.c_str());
    }
}

// A FIFO put where the file was after the load: the save's rename must not
// put a file in its place, and says so.
TEST_F(RegistryStore, ASaveNeverReplacesWhatIsNotAFile)
{
    Seed(kUnknownParts);
    config::LoadSettings(engine::ResolveLookup());
    ASSERT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(::unlink(places.file.c_str()), 0);
    // A plain rename would replace a FIFO without any error, so the save has to look at what
    // stands there.
    ASSERT_EQ(::mkfifo(places.file.c_str(), 0644), 0);
    config::Settings().ReadTimer = 30;
    // Starts as true, so the check below passes only if the save ran and returned false.
    bool saved = true;
    ASSERT_TRUE(testsupport::FinishesWithin(5s, {places.file}, [&] { saved = config::SaveSettings(); }));
    EXPECT_FALSE(saved);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown[0].text.find(places.file + ": Is a named pipe"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_TRUE(IsFifo(places.file));
    // The refused save must also remove its temporary file.
    EXPECT_EQ(OtherFiles(Dir() + "etc/vardolin", {"registry.reg"}), QStringList());
}

// The autostart entry is read at the load and replaced by a save: a FIFO
// there neither stalls the one nor is replaced by the other.
TEST_F(RegistryStore, AFifoAtTheAutostartEntryIsNoEntryAndStays)
{
    QDir().mkpath(QString::fromStdString(places.autostartDir));
    ASSERT_EQ(::mkfifo(DesktopFile().c_str(), 0644), 0);
    ASSERT_TRUE(
        testsupport::FinishesWithin(5s, {DesktopFile()}, [] { config::LoadSettings(engine::ResolveLookup()); }));
    // A FIFO counts as no entry, so autostart reads as off, and the load gives no message.
    EXPECT_FALSE(config::Settings().AutoStart);
    EXPECT_TRUE(dialogs.shown.empty());
    config::Settings().AutoStart = true;
    bool saved = true;
    ASSERT_TRUE(testsupport::FinishesWithin(5s, {DesktopFile()}, [&] { saved = config::SaveSettings(); }));
    EXPECT_FALSE(saved);
    // The save is where the user is told, with the path and the reason.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(DesktopFile() + ": Is a named pipe"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_TRUE(IsFifo(DesktopFile()));
    EXPECT_EQ(OtherFiles(places.autostartDir, {"vardolin.desktop"}), QStringList());
}

// regedit's own export of the settings, as it lands on disk.
TEST_F(RegistryStore, AUtf16FileIsReadAndTheSaveWritesUtf8)
{
    std::string text = kUnknownParts;
    // Turns LF into CR LF. The step of 2 passes both new characters; a smaller one would find the
    // same LF again and never end.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\r\n");
    // The 8 characters are SERVER with its quotes. The new entry has a letter outside ASCII and an
    // address.
    text.replace(text.find("\"SERVER\""), 8, "\"ŐS-GÉP,10.0.0.9\"");
    // Lands in the last key, "Someone Else". The emoji lies beyond U+FFFF, so it has to survive as
    // a surrogate pair in UTF-16 and as four bytes in UTF-8.
    text += "\"Név\"=\"árvíztűrő \xF0\x9F\x98\x80\"\r\n";
    Seed(Utf16File(text));
    config::LoadSettings(engine::ResolveLookup());
    // The streamed text is evaluated on failure only, so front() isn't called on an empty list.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageHungarian);
    EXPECT_EQ(config::Settings().ReadTimer, 4);
    EXPECT_EQ(config::ExceptionTable().Rows(),
              (std::vector<config::TextTable::Row>{{"JOHN SMITH", "10.0.0.1"}, {"ŐS-GÉP", "10.0.0.9"}}));

    ASSERT_TRUE(config::SaveSettings());
    const std::string saved = ReadFile(places.file);
    // A match at position 0 means that the saved file has no byte-order mark, and the header shows
    // that lines now end in LF.
    EXPECT_EQ(saved.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << saved.substr(0, 80);
    EXPECT_NE(saved.find("@=\"theirs\"\n\"Név\"=\"árvíztűrő \xF0\x9F\x98\x80\"\n"), std::string::npos) << saved;
    NewRun();
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(config::ExceptionTable().Cell(1, 0), "ŐS-GÉP");
}

// A NUL inside a stored text, as a raw byte or in the hex form, is skipped
// with the other values never written, and the next save puts the
// default in its place.
TEST_F(RegistryStore, ATextWithANulIsSkippedAndTheSaveMendsIt)
{
    // Repeats a key header the text already has, so its values must join the first block. The
    // length 22 is needed because a plain C string would end at the NUL. The hex form holds "a",
    // NUL, "b" and a closing NUL in UTF-16LE; the inner one is the fault.
    Seed(std::string(kUnknownParts) + "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n" +
         std::string("\"LogPath\"=\"/tmp/a\0b/\"\n", 22) + "\"SoundIBarat\"=hex(1):61,00,00,00,62,00,00,00\n");
    config::LoadSettings(engine::ResolveLookup());
    // One message names both values, not one message for each.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("LogPath, SoundIBarat"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(config::Settings().LogPath, Dir() + "bin/");
    EXPECT_EQ(config::Settings().FriendArrivalSound, "");
    EXPECT_EQ(config::Settings().ReadTimer, 4);  // the rest is read
    ASSERT_TRUE(config::SaveSettings());
    const std::string saved = ReadFile(places.file);
    EXPECT_NE(saved.find("\"LogPath\"=\"" + Dir() + "bin/\"\n"), std::string::npos) << saved;
    // std::string searches by its length, so this covers the whole file and not just the part
    // before a NUL.
    EXPECT_EQ(saved.find('\0'), std::string::npos);
}

// A store file bigger than anything the program writes is refused at every
// load with its size as the reason, and never read into memory: a sparse
// file of 100 GB costs its maker nothing.
TEST_F(RegistryStore, AFileOverSixteenMiBIsRefusedAtEveryLoad)
{
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
                             "\"ReadTimer\"=dword:00000004\r\n";
    // The limit itself is still accepted; the first two cases lie on either side of it.
    const off_t limit = 16 * 1024 * 1024;
    struct Case {
        const char* what;
        off_t size;  // the file is the settings, then comment lines up to this size
        bool sparse;
        bool refused;
    };
    const Case cases[] = {
        {"exactly 16 MiB", limit, false, false},
        {"one byte more", limit + 1, false, true},
        {"a sparse 100 GB", off_t(100) * 1000 * 1000 * 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = head;
        if (!c.sparse) {
            // Exactly 1024 bytes: the semicolon, 1021 letters and CR LF.
            const std::string comment = ";" + std::string(1021, 'x') + "\r\n";
            while (off_t(text.size() + comment.size()) <= c.size)
                text += comment;
            // Fills what is left after the last whole line with spaces, to hit the size exactly.
            // The head has 108 bytes, so at 16 MiB 16383 comment lines fit and 916 spaces follow;
            // the next case gets 917.
            text += std::string(std::size_t(c.size) - text.size(), ' ');
        }
        Seed(text);
        if (c.sparse) {
            // Extends the file with a hole that takes up no disk space and would read as zero
            // bytes.
            ASSERT_EQ(::truncate(places.file.c_str(), c.size), 0) << std::strerror(errno);
        }
        // Checks the setup: a wrong size would make the limit checks below meaningless.
        ASSERT_EQ(off_t(QFileInfo(QString::fromStdString(places.file)).size()), c.size);
        NewRun();
        // Twice, because a refusal must be repeated at the next load and not be forgotten after
        // the first message.
        for (int load = 0; load < 2; ++load) {
            dialogs.shown.clear();
            store->RegReload();
            // Back to defaults, so a refused load shows as ReadTimer 1 and a good one as 4.
            config::Settings() = config::ProgramSettings{};
            config::LoadSettings(engine::ResolveLookup());
            EXPECT_EQ(config::Settings().ReadTimer, c.refused ? 1 : 4) << "load " << load;
            if (!c.refused) {
                EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
                continue;
            }
            ASSERT_EQ(dialogs.shown.size(), 1u) << "load " << load;
            EXPECT_NE(dialogs.shown[0].text.find(places.file), std::string::npos) << dialogs.shown[0].text;
            EXPECT_NE(dialogs.shown[0].text.find("File too large: over 16 MiB"), std::string::npos)
                << dialogs.shown[0].text;
        }
    }
}

// What a reload finds that must not replace the running settings: each
// names the file and says why; a store that reads is no refusal.
TEST_F(RegistryStore, AReloadIsRefusedForAStoreThatDoesNotReadOrHoldsNoSettings)
{
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n";
    struct Case {
        const char* what;
        // Puts the store's path into the state of this case. It runs inside the loop, not when the
        // table is built, so the cases don't overwrite each other.
        std::function<void()> make;
        const char* reason;  // nullptr: the store may be loaded
    };
    const std::vector<Case> cases = {
        {"settings", [&] { Seed(head + "\"ReadTimer\"=dword:00000004\r\n"); }, nullptr},
        {"an empty file", [&] { Seed(""); }, "üres, vagy nincsenek benne a program beállításai"},
        {"no file", [&] { Seed(""), ::unlink(places.file.c_str()); },
         "üres, vagy nincsenek benne a program beállításai"},
        {"only another program's key",
         [&] { Seed("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"); },
         "üres, vagy nincsenek benne a program beállításai"},
        {"a line that does not parse", [&] { Seed(head + "\"ReadTimer\"=dword:\r\n"); }, "4. sor: "},
        {"a sparse 100 GB",
         [&] {
             Seed(head);
             // An ASSERT inside a lambda leaves the lambda only; the loop goes on, with the
             // failure recorded.
             ASSERT_EQ(::truncate(places.file.c_str(), off_t(100) << 30), 0) << std::strerror(errno);
         },
         "File too large: over 16 MiB"},
        {"a folder",
         [&] { Seed(""), ::unlink(places.file.c_str()), QDir().mkpath(QString::fromStdString(places.file)); },
         "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a folder left by an earlier case, since Seed couldn't write a file in its place.
        // On a plain file it has no effect, and Seed simply overwrites that.
        QDir().rmdir(QString::fromStdString(places.file));
        c.make();
        // Without this the store would answer from what it read for the case before.
        store->RegReload();
        // Asks for a verdict without loading, so the running settings aren't touched by this test.
        const auto refused = config::ReloadRefused();
        if (c.reason == nullptr) {
            EXPECT_FALSE(refused.has_value()) << refused->reason;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->file, places.file);
        // Compares a part of the reason, as the full text can hold more, such as the parser's
        // words after "4. sor: ".
        EXPECT_NE(refused->reason.find(c.reason), std::string::npos) << refused->reason;
    }
    QDir().rmdir(QString::fromStdString(places.file));
}
