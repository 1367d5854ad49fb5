#pragma once
// A clean log writer for each test: settings at their defaults with a fresh
// temporary LogPath, a fixed clock, recorded message boxes and event reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/Settings.h"
#include "fakes/FakeEventLog.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Touch(const fs::path& p, const std::string& content = "") { std::ofstream(p, std::ios::binary) << content; }

class LogTest : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    fakes::FakeDialogs dialogs;
    fakes::FakeEventLog events;
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::EventLog> eventsGuard{events};
    // Whether the platform is of the NT family, the one with an event log.
    bool isNT = true;
    fs::path dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "vardolin-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::CloseEventSource();
        log::ClearLogFileName();
        // 15 March 2004, 14:23:01.
        clock.now = platform::FromCivil({2004, 3, 15, 14, 23, 1, 0});
    }
    void TearDown() override
    {
        log::CloseEventSource();
        log::ClearLogFileName();
        config::Settings() = config::ProgramSettings{};
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    fs::path RunFile() const { return dir / "Vardolin 040315_142301.log"; }
};

}  // namespace vardolin::testing
