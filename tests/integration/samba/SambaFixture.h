#pragma once
// The fixture of the test programs that poll the private smbd: settings and
// engine state of their own, a log folder per test, the sound and message
// box recorded instead of shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "SambaHarness.h"
#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::sambatest {

class SambaPollTest : public ::testing::Test {
protected:
    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    engine::Monitor monitor;
    fs::path logDir;

    void SetUp() override
    {
        if (!gServer || !gServer->skip.empty())
            GTEST_SKIP() << (gServer ? gServer->skip : "no server");
        setenv("VARDOLIN_SMB_CONF", gServer->Conf().c_str(), 1);
        logDir = gServer->root / "vlog" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(logDir);
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = logDir.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles | config::LogDebug;
        config::Settings().WatchTcpIp = false;
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::ClearLogFileName();
        auto& e = monitor;
        e.Level10Fallback = false;
        e.LiveSessions.reset();
        monitor.LiveFiles = std::make_unique<engine::FileTable>();
        monitor.OpenFilesFilter.clear();
    }
    void TearDown() override
    {
        monitor.LiveSessions.reset();
        monitor.LiveFiles.reset();
        log::ClearLogFileName();
        config::Settings() = config::ProgramSettings{};
        unsetenv("VARDOLIN_SMB_CONF");
    }

    // The open files as the server has them now: a reading of its own, then
    // the enumeration from it, as a poll does.
    void ReadFilesNow()
    {
        monitor.TakeReading();
        monitor.ReadOpenFiles();
    }

    std::string Log() const { return log::LogFileName().empty() ? "" : ReadAll(logDir / log::LogFileName()); }
};

}  // namespace vardolin::sambatest
