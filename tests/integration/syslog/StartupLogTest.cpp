// The start-up path as the program runs it, against a registry file and a
// log folder of the test's own: engine start, the main window's part of the
// log (name emptied, system-log source), settings load, log retention, and
// the settings line; checked in the file and on /dev/log.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>
#include <sstream>

#include "DevLog.h"
#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "engine/Monitor.h"
#include "engine/ResolveLookup.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/Os.h"

using namespace vardolin;
using namespace vardolin::testing;
namespace fs = std::filesystem;

namespace {

// The real system, except that the running executable is the program's own
// (the test binary carries no version block).
class ProgramOs : public platform::Os {
public:
    std::string ExecutablePath() override { return VARDOLIN_EXE; }
    std::string ProcessName(std::uint32_t pid) override
    {
        return platform::SystemInstance<platform::Os>().ProcessName(pid);
    }
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StartupLog, StartWritesThePurgeAndSettingsLinesToFileAndSystemLog)
{
    DevLogCapture capture;
    if (const std::string why = capture.Open(); !why.empty())
        GTEST_SKIP() << why;

    std::string tmpl = (fs::temp_directory_path() / "vardolin-start-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path logs = dir / "logs";
    fs::create_directory(logs);
    for (const char* old : {"Vardolin 040101_000000.log", "Vardolin 040102_000000.log"})
        std::ofstream(logs / old, std::ios::binary) << "old\r\n";
    // LogLevel 21: arrivals, files and the system log; two files kept.
    std::ofstream(dir / "registry.reg", std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                             "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
                                                             "\"UserLanguage\"=dword:0000040e\r\n"
                                                             "\"LogPath\"=\""
                                                          << logs.string()
                                                          << "/\"\r\n"
                                                             "\"LogLevel\"=dword:00000015\r\n"
                                                             "\"LogPurge\"=dword:00000002\r\n"
                                                             "\"ReadTimer\"=dword:00000003\r\n"
                                                             "\"ResolveHost\"=dword:00000000\r\n"
                                                             "\"WatchTcpIp\"=dword:00000001\r\n"
                                                             "\"SmartTcpIp\"=dword:00000001\r\n";
    ASSERT_EQ(setenv("VARDOLIN_REGISTRY", (dir / "registry.reg").c_str(), 1), 0);
    ASSERT_EQ(setenv("VARDOLIN_AUTOSTART_DIR", (dir / "autostart").c_str(), 1), 0);

    ProgramOs os;
    platform::ScopedInstall<platform::Os> osGuard(os);
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    engine::Monitor monitor;

    monitor.InitializeEngine();
    log::ClearLogFileName();  // the main window's creation
    log::OpenEventSource(true);
    config::LoadSettings(engine::ResolveLookup());  // the settings window's creation
    log::PurgeLogs();
    config::LogSettings();  // once every window exists
    log::CloseEventSource();

    for (const auto& d : dialogs.shown)
        ADD_FAILURE() << "message box: " << d.text;
    EXPECT_EQ(config::Settings().LogPath, logs.string() + "/");

    const std::string name = log::LogFileName();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex("Vardolin (\\d{6}_\\d{6})\\.log"))) << name;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(logs))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Vardolin 040102_000000.log", name}));

    const std::string settingsLine =
        "Log opciók: szint=21,TCPIP=BE (szűkített),névfeloldás=KI,Verzió: 2.0 build 312 beta";
    // The stamps come from the real clock: the same form as the name's, not
    // before it; the rest of each line is exact.
    const std::string text = ReadFile(logs / name);
    const std::string rest[] = {" Esemény   - 1 db logfájl automatikusan törölve\r\n",
                                " Esemény   - " + settingsLine + "\r\n"};
    ASSERT_EQ(text.size(), 26 + rest[0].size() + rest[1].size()) << text;
    const std::string stamp1 = text.substr(0, 13);
    const std::string line1 = text.substr(13, rest[0].size());
    const std::string stamp2 = text.substr(13 + rest[0].size(), 13);
    const std::string line2 = text.substr(26 + rest[0].size());
    EXPECT_TRUE(std::regex_match(stamp1, std::regex("\\d{6}_\\d{6}"))) << stamp1;
    EXPECT_TRUE(std::regex_match(stamp2, std::regex("\\d{6}_\\d{6}"))) << stamp2;
    EXPECT_EQ(line1, rest[0]);
    EXPECT_EQ(line2, rest[1]);
    EXPECT_GE(stamp1, m[1].str());
    EXPECT_GE(stamp2, stamp1);

    for (const std::string& message : std::vector<std::string>{"[1] Esemény - 1 db logfájl automatikusan törölve",
                                                               "[1] Esemény - " + settingsLine}) {
        const auto d = capture.Receive(5000);
        ASSERT_TRUE(d) << "no datagram for " << message;
        const auto parsed = SyslogDatagram::Parse(*d);
        ASSERT_TRUE(parsed) << *d;
        EXPECT_EQ(parsed->priority, LOG_USER | LOG_INFO);
        EXPECT_EQ(parsed->ident, "Vardolin");
        EXPECT_EQ(parsed->pid, long(getpid()));
        EXPECT_EQ(parsed->message, message);
    }
    EXPECT_FALSE(capture.Receive(0));

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
