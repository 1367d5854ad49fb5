// The service's own lines in the system log (start, stop, a start that
// fails), its reload, and the settings that are root's: a member saves
// through the service, anyone else is refused and the file stays.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/Settings.h"
#include "engine/ResolveLookup.h"
#include "fakes/Fakes.h"
#include "integration/desktop/Desktop.h"
#include "integration/syslog/DevLog.h"
#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "TestUsers.h"

namespace desktop {
namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "vardolin-svcsys-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr)
            path = t;
        chmod(path.c_str(), 0755);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The next datagram of the service that holds text, within a few seconds.
bool Logged(vardolin::testing::DevLogCapture& log, const std::string& text, std::string& seen)
{
    for (int i = 0; i < 20; ++i) {
        const auto d = log.Receive(500);
        if (!d)
            continue;
        seen += *d + "\n";
        if (d->find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(ServiceSyslog, StartStopAndAFailedStartAreLogged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    vardolin::testing::DevLogCapture log;
    if (const std::string why = log.Open(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    const std::string socket = (dir.path / "vardolin.sock").string();
    const std::map<std::string, std::string> env = {{"VARDOLIN_SERVICE_SOCKET", socket},
                                                    {"VARDOLIN_REGISTRY", (dir.path / "service.reg").string()},
                                                    {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                                                    {"QT_QPA_PLATFORM", ""}};
    Child service({VARDOLIN_EXE, "--service"}, env, dir.path / "service.out");
    log.From(service.Pid());
    std::string seen;
    ASSERT_TRUE(Logged(log, "The monitor service started: " + socket, seen))
        << seen << ReadAll(dir.path / "service.out");
    EXPECT_NE(seen.find("Vardolin["), std::string::npos) << seen;

    // A second service on the same socket finds the first answering there:
    // it says why, logs it, ends with 1, and leaves the first one's socket.
    Child second({VARDOLIN_EXE, "--service"}, env, dir.path / "second.out");
    log.From(second.Pid());
    seen.clear();
    EXPECT_TRUE(Logged(log, "The monitor service cannot start: another service answers at " + socket, seen)) << seen;
    ASSERT_TRUE(second.WaitExit(10000ms));
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_TRUE(fs::exists(socket));

    log.From(service.Pid());
    seen.clear();
    service.Signal(SIGTERM);
    EXPECT_TRUE(Logged(log, "The monitor service stopped", seen)) << seen;
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0);
    EXPECT_FALSE(fs::exists(socket));
}

// SIGHUP (systemctl reload): the settings as they are stored now. Started
// with logging off, the service writes no file; given a log level and
// reloaded, it writes the settings line, and serves on as before, by hand
// too.
TEST(ServiceReload, SighupReadsTheSettingsAgain)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(dir.path / "logs");
    const auto settings = [&](int logLevel) {
        std::ofstream(dir.path / "service.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir.path / "logs").string() << "/\"\r\n\"LogLevel\"=dword:0000000" << logLevel
            << "\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    };
    settings(0);
    const std::string socket = (dir.path / "vardolin.sock").string();
    Child service({VARDOLIN_EXE, "--service"},
                  {{"VARDOLIN_SERVICE_SOCKET", socket},
                   {"VARDOLIN_REGISTRY", (dir.path / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"QT_QPA_PLATFORM", ""}},
                  dir.path / "service.out");
    ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }, 100)) << ReadAll(dir.path / "service.out");
    std::this_thread::sleep_for(1500ms);  // a poll or two, logging nothing
    EXPECT_TRUE(fs::is_empty(dir.path / "logs"));

    settings(1);
    service.Signal(SIGHUP);
    std::string written;
    EXPECT_TRUE(Eventually(
        [&] {
            written.clear();
            for (const auto& e : fs::directory_iterator(dir.path / "logs"))
                written += ReadAll(e.path());
            return written.find("Event") != std::string::npos;
        },
        50))
        << ReadAll(dir.path / "service.out");

    // An administrator asks by hand, as the protocol document shows: socat
    // ends its sending after its input, and still gets both answers.
    if (access("/usr/bin/socat", X_OK) == 0) {
        Child socat({"/usr/bin/socat", "-t", "30", "-", "UNIX-CONNECT:" + socket}, {}, dir.path / "socat.out");
        socat.Send("{\"v\":1,\"id\":1,\"op\":\"hello\"}\n{\"v\":1,\"id\":2,\"op\":\"reading\"}\n");
        socat.CloseInput();
        ASSERT_TRUE(socat.WaitExit(10000ms));
        EXPECT_EQ(socat.ExitCode(), 0);
        const std::string out = ReadAll(dir.path / "socat.out");
        EXPECT_NE(out.find("\"access\":\"full\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"id\":2,\"reading\""), std::string::npos) << out;
    }
    vardolin::platform::LocalStream client;
    ASSERT_TRUE(client.Connect(socket, 2000));
    ASSERT_TRUE(client.SendAll(vardolin::service::HelloRequest(1), 2000));
    EXPECT_TRUE(vardolin::service::ParseAnswer(client.ReadLine(4096, 5000).value_or("")));
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0);
}

// Counts how often text stands in the files of a folder.
int CountIn(const fs::path& folder, const std::string& text)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string all = ReadAll(e.path());
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++n;
    }
    return n;
}

// A reload that cannot read the settings (a rewrite caught half-way, a
// slip, a hostile size) keeps the running ones: logging goes on, and each
// such reload writes one error entry that names the file and says why.
// A readable file is taken again afterwards.
TEST(ServiceReload, ASettingsFileThatDoesNotReadChangesNothing)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(dir.path / "logs");
    const fs::path reg = dir.path / "service.reg";
    const auto settings = [&](int logLevel) {
        std::error_code ec;
        fs::remove_all(reg, ec);
        std::ofstream(reg, std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir.path / "logs").string() << "/\"\r\n\"LogLevel\"=dword:0000000" << logLevel
            << "\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    };
    settings(1);
    const std::string socket = (dir.path / "vardolin.sock").string();
    Child service({VARDOLIN_EXE, "--service"},
                  {{"VARDOLIN_SERVICE_SOCKET", socket},
                   {"VARDOLIN_REGISTRY", reg.string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"QT_QPA_PLATFORM", ""}},
                  dir.path / "service.out");
    const std::string settingsLine = "Log options: level=";
    ASSERT_TRUE(Eventually([&] { return CountIn(dir.path / "logs", settingsLine) == 1; }, 100))
        << ReadAll(dir.path / "service.out");

    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"an empty file", [&] { std::ofstream(reg, std::ios::binary | std::ios::trunc); },
         "empty, or it holds no settings of the program"},
        {"a line that does not parse",
         [&] {
             std::ofstream(reg, std::ios::binary | std::ios::trunc) << "Windows Registry Editor Version 5.00\r\n[x\r\n";
         },
         "line 2: key line without closing ]"},
        {"a sparse 100 GB",
         [&] {
             std::ofstream(reg, std::ios::binary | std::ios::trunc);
             ASSERT_EQ(truncate(reg.c_str(), off_t(100) << 30), 0);
         },
         "File too large: over 16 MiB"},
        {"a folder", [&] { fs::remove(reg), fs::create_directory(reg); }, std::strerror(EISDIR)},
    };
    int refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        service.Signal(SIGHUP);
        const std::string entry = "The settings cannot be loaded again: " + reg.string() + " (" + c.reason +
                                  "); the running settings stay";
        ++refusals;
        EXPECT_TRUE(Eventually([&] { return CountIn(dir.path / "logs", entry) == 1; }, 100))
            << ReadAll(dir.path / "service.out");
        EXPECT_EQ(CountIn(dir.path / "logs", "The settings cannot be loaded again: "), refusals);
        EXPECT_NE(ReadAll(dir.path / "service.out").find(entry), std::string::npos);
        if (fs::is_directory(reg))
            fs::remove(reg);
    }
    // Still the running settings: none of them was loaded, so no new
    // settings line was written and logging stayed on to write the entries.
    EXPECT_EQ(CountIn(dir.path / "logs", settingsLine), 1);

    settings(9);
    service.Signal(SIGHUP);
    EXPECT_TRUE(Eventually([&] { return CountIn(dir.path / "logs", "Log options: level=9") == 1; }, 100))
        << ReadAll(dir.path / "service.out");
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0);
}

// The events file under the real service, whose every poll without a
// Samba server gives two error events (each also an error entry in the
// log): a rotation that renames it, then its folder gone for a while and
// made again. The service opens the name again each time, and what it
// tells lost is exact: the rotated file, the new file and the lost count
// add up to the log's error entries.
TEST(ServiceEvents, TheEventsFileComesBackAndTheLostAreCountedExactly)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(dir.path / "logs");
    fs::create_directories(dir.path / "events");
    const fs::path events = dir.path / "events" / "events.jsonl", rotated = dir.path / "rotated.jsonl";
    std::ofstream(dir.path / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
        << (dir.path / "logs").string()
        << "/\"\r\n\"LogLevel\"=dword:00000009\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    const fs::path out = dir.path / "service.out";
    Child service({VARDOLIN_EXE, "--service", "--events", events.string()},
                  {{"VARDOLIN_SERVICE_SOCKET", (dir.path / "vardolin.sock").string()},
                   {"VARDOLIN_REGISTRY", (dir.path / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"QT_QPA_PLATFORM", ""}},
                  out);
    const auto lines = [](const fs::path& p) {
        const std::string all = ReadAll(p);
        return int(std::count(all.begin(), all.end(), '\n'));
    };
    ASSERT_TRUE(Eventually([&] { return lines(events) >= 2; }, 100)) << ReadAll(out);

    fs::rename(events, rotated);
    const std::string reopened = "The events file was opened again: " + events.string() + "; ";
    ASSERT_TRUE(Eventually([&] { return lines(events) >= 2; }, 100)) << ReadAll(out);
    EXPECT_NE(ReadAll(out).find(reopened + "0 events were lost"), std::string::npos) << ReadAll(out);

    // The folder goes away in one step (moved aside, so that what the
    // service wrote there can still be counted), and comes back later.
    const fs::path second = dir.path / "gone" / "events.jsonl";
    fs::rename(dir.path / "events", dir.path / "gone");
    const std::string failed = "The events file cannot be written: " + events.string();
    ASSERT_TRUE(Eventually([&] { return ReadAll(out).find(failed) != std::string::npos; }, 100)) << ReadAll(out);
    // A poll or more lost, then the folder is back.
    const int entriesAtFailure = CountIn(dir.path / "logs", "Error in the function");
    ASSERT_TRUE(
        Eventually([&] { return CountIn(dir.path / "logs", "Error in the function") >= entriesAtFailure + 2; }, 100));
    fs::create_directories(dir.path / "events");
    ASSERT_TRUE(Eventually([&] { return lines(events) >= 2; }, 100)) << ReadAll(out);
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0);

    const std::string told = ReadAll(out);
    const auto at = told.find(reopened, told.find(failed));
    ASSERT_NE(at, std::string::npos) << told;
    const int lost = std::atoi(told.c_str() + at + reopened.size());
    EXPECT_GE(lost, 2) << told;
    EXPECT_EQ(lines(rotated) + lines(second) + lost + lines(events),
              CountIn(dir.path / "logs", "Error in the function"))
        << told;
    // Each change told once: started, reopened, failed, reopened (how the
    // server is read is told after its first reading, and with no smbd
    // there is none).
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 4) << told;
}

// Started by its socket, as systemd does (systemd-socket-activate hands the
// listening socket over the same way): the service serves on it, makes no
// socket of its own, and leaves the handed one to whoever made it.
TEST(ServiceSocketActivation, ItServesOnTheSocketItIsHanded)
{
    if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
        GTEST_SKIP() << "systemd-socket-activate is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    const std::string handed = (dir.path / "handed.sock").string();
    const std::string own = (dir.path / "own.sock").string();
    Child activator({"/usr/bin/systemd-socket-activate", "-l", handed, "-E",
                     "VARDOLIN_REGISTRY=" + (dir.path / "service.reg").string(), "-E",
                     "VARDOLIN_SMB_CONF=" + (dir.path / "none.conf").string(),
                     // The activator hands on only what it is told: the
                     // test's history store too, not the machine's.
                     "-E", "VARDOLIN_HISTORY=" + (dir.path / "history.sqlite").string(), "-E",
                     "VARDOLIN_SERVICE_SOCKET=" + own, "-E", "QT_QPA_PLATFORM=", VARDOLIN_EXE, "--service"},
                    {}, dir.path / "activated.out");
    ASSERT_TRUE(Eventually([&] { return fs::exists(handed); }, 50)) << ReadAll(dir.path / "activated.out");
    // The first connection starts the service, which answers on it.
    vardolin::platform::LocalStream client;
    ASSERT_TRUE(client.Connect(handed, 2000));
    ASSERT_TRUE(client.SendAll(vardolin::service::HelloRequest(1), 2000));
    const auto answer = vardolin::service::ParseAnswer(client.ReadLine(4096, 10000).value_or(""));
    ASSERT_TRUE(answer && answer->access) << ReadAll(dir.path / "activated.out");
    EXPECT_NE(ReadAll(dir.path / "activated.out").find("The monitor service started"), std::string::npos);
    EXPECT_FALSE(fs::exists(own));

    activator.Signal(SIGTERM);  // the activator became the service
    ASSERT_TRUE(activator.WaitExit(10000ms));
    EXPECT_EQ(activator.ExitCode(), 0) << ReadAll(dir.path / "activated.out");
    EXPECT_TRUE(fs::exists(handed)) << "the handed socket is its maker's to remove";
}

// The part that runs as the member or the other user, in a process of its
// own so that the kernel names it to the service: the requests its role
// asks, each answer checked.
TEST(ServiceSettingsChild, Save)
{
    const char* role = std::getenv("VARDOLIN_SAVE_ROLE");
    if (role == nullptr)
        GTEST_SKIP()
            << "runs only as the child of ServiceSettings.MembersSaveThroughTheServiceAndOnlyRootMovesItsFiles";
    ASSERT_NE(geteuid(), 0u);
    using namespace vardolin::service;
    const std::string who = role;

    // The settings file is root's alone now: no one saves it directly.
    {
        vardolin::fakes::FakeDialogs dialogs;
        vardolin::platform::ScopedInstall<vardolin::platform::Dialogs> g{dialogs};
        vardolin::config::LoadSettings(vardolin::engine::ResolveLookup());
        EXPECT_EQ(vardolin::config::Settings().ReadTimer, 9);
        vardolin::config::Settings().ReadTimer = 30;
        EXPECT_FALSE(vardolin::config::SaveSettings());
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_NE(dialogs.shown[0].text.find("Permission denied"), std::string::npos) << dialogs.shown[0].text;
    }

    vardolin::platform::LocalStream client;
    ASSERT_TRUE(client.Connect(std::getenv("VARDOLIN_SERVICE_SOCKET"), 5000));
    const auto ask = [&](std::int64_t id, const SettingsValues& values) {
        EXPECT_TRUE(client.SendAll(SettingsSaveRequest(id, values), 5000));
        const auto answer = ParseAnswer(client.ReadLine(1 << 20, 30000).value_or(""));
        EXPECT_TRUE(answer && answer->code && answer->id == id);
        return answer && answer->code
                   ? std::optional<std::pair<std::uint32_t, std::string>>({*answer->code, answer->diag})
                   : std::nullopt;
    };
    SettingsValues valid;
    valid.settings = {{"ReadTimer", std::int64_t(30)}, {"TrayIcon", true}};
    valid.exceptions = std::vector<vardolin::config::TextTable::Row>{{"PC9", "10.9.9.9"}};
    if (who == "other") {
        const auto answer = ask(1, valid);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, vardolin::platform::ERROR_ACCESS_DENIED);
        return;
    }
    // The member: first the escalation, then a valid save.
    for (const auto& [name, value] :
         {std::pair<std::string, SettingValue>{"LogPath", std::string(std::getenv("VARDOLIN_OUTSIDE")) + "/"},
          {"ServiceGroup", std::string("users")},
          {"HistoryDays", std::int64_t(1)}}) {
        SCOPED_TRACE(name);
        SettingsValues escalation = valid;
        escalation.settings.emplace_back(name, value);
        const auto answer = ask(2, escalation);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, vardolin::platform::ERROR_ACCESS_DENIED);
        EXPECT_NE(answer->second.find(name), std::string::npos) << answer->second;
    }
    const auto answer = ask(3, valid);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 0u) << answer->second;
    // The exception-list actions send the list alone.
    SettingsValues list;
    list.exceptions = std::vector<vardolin::config::TextTable::Row>{{"PC9", "10.9.9.9"}, {"PC8", ""}};
    const auto listed = ask(4, list);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->first, 0u) << listed->second;
}

// The settings folder and file are root's (as scripts/setup-service.sh makes
// them): neither user saves into them directly; a member's window saves
// through the service, which stores and applies it; the other user is
// refused, and a member who asks for a root-only value (the log folder, the
// group, the history's keeping) changes nothing and makes no file appear.
TEST(ServiceSettings, MembersSaveThroughTheServiceAndOnlyRootMovesItsFiles)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    ASSERT_EQ(MakeTestUsers(), "");
    // getpwnam answers in one buffer: each answer is copied before the next.
    const group* gr = getgrnam(kGroup);
    ASSERT_NE(gr, nullptr);
    const gid_t gid = gr->gr_gid;
    const passwd* pw = getpwnam(kMember);
    if (pw == nullptr)
        FAIL() << "no user " << kMember;
    const gid_t memberGid = pw->pw_gid;
    pw = getpwnam(kOther);
    if (pw == nullptr)
        FAIL() << "no user " << kOther;
    const gid_t otherGid = pw->pw_gid;
    TempDir dir;
    const fs::path etc = dir.path / "etc-vardolin";
    ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
    ASSERT_EQ(chown(etc.c_str(), 0, gid), 0);
    const fs::path logs = dir.path / "logs", outside = dir.path / "outside";
    fs::create_directories(logs);
    fs::create_directories(outside);
    const fs::path reg = etc / "registry.reg";
    std::ofstream(reg, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
        << logs.string() << "/\"\r\n\"LogLevel\"=dword:00000001\r\n\"ReadTimer\"=dword:00000009\r\n"
        << "\"WatchTcpIp\"=dword:00000000\r\n\"ServiceGroup\"=\"" << kGroup << "\"\r\n";
    ASSERT_EQ(chmod(reg.c_str(), 0644), 0);
    const std::string before = ReadAll(reg);
    const std::string socket = (dir.path / "vardolin.sock").string();
    Child service({VARDOLIN_EXE, "--service"},
                  {{"VARDOLIN_SERVICE_SOCKET", socket},
                   {"VARDOLIN_REGISTRY", reg.string()},
                   {"VARDOLIN_AUTOSTART_DIR", (dir.path / "autostart").string()},
                   {"VARDOLIN_HISTORY", (dir.path / "history.sqlite").string()},
                   {"VARDOLIN_SMB_CONF", (dir.path / "none.conf").string()},
                   {"QT_QPA_PLATFORM", ""}},
                  dir.path / "service.out");
    ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }, 100)) << ReadAll(dir.path / "service.out");
    const auto settingsLines = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(logs)) {
            const std::string text = ReadAll(e.path());
            for (std::size_t at = text.find("Event"); at != std::string::npos; at = text.find("Event", at + 1))
                ++n;
        }
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return settingsLines() > 0; }, 100)) << ReadAll(dir.path / "service.out");
    const std::size_t linesAtStart = settingsLines();

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto runAs = [&](const char* user, gid_t primary, const char* role) {
        Child c({"/usr/bin/setpriv", "--reuid=" + std::string(user), "--regid=" + std::to_string(primary),
                 "--init-groups", self, "--gtest_filter=ServiceSettingsChild.*"},
                {{"VARDOLIN_REGISTRY", reg.string()},
                 {"VARDOLIN_AUTOSTART_DIR", (dir.path / "autostart").string()},
                 {"VARDOLIN_SERVICE_SOCKET", socket},
                 {"VARDOLIN_OUTSIDE", outside.string()},
                 {"VARDOLIN_SAVE_ROLE", role},
                 {"HOME", dir.path.string()}},
                dir.path / (std::string(user) + ".out"));
        EXPECT_TRUE(c.WaitExit(60000ms));
        EXPECT_EQ(c.ExitCode(), 0) << ReadAll(dir.path / (std::string(user) + ".out"));
    };

    runAs(kOther, otherGid, "other");
    EXPECT_EQ(ReadAll(reg), before);

    runAs(kMember, memberGid, "member");
    // The valid save is stored by root, with the file's final mode...
    const std::string after = ReadAll(reg);
    EXPECT_NE(after.find("\"ReadTimer\"=dword:0000001e"), std::string::npos) << after;
    EXPECT_NE(after.find("\"RobList0\"=\"PC9,10.9.9.9\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"RobList1\"=\"PC8,\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"LogPath\"=\"" + logs.string() + "/\""), std::string::npos) << after;
    EXPECT_NE(after.find(std::string("\"ServiceGroup\"=\"") + kGroup + "\""), std::string::npos) << after;
    EXPECT_EQ(after.find("HistoryDays"), std::string::npos) << after;
    struct stat st {};
    ASSERT_EQ(stat(reg.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    // ... and applied as on SIGHUP: the service logs its settings again, in
    // the folder root chose; the folder the member asked for stays empty.
    EXPECT_TRUE(Eventually([&] { return settingsLines() > linesAtStart; }, 100)) << ReadAll(dir.path / "service.out");
    EXPECT_TRUE(fs::is_empty(outside));

    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0);
    EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace desktop
