#pragma once
// A monitor made from fakes for each poll test: fakes of the file server,
// the TCP table, the resolver, message boxes, sound and the clock; the run's log
// file in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSambaServer.h"
#include "fakes/FakeTcpTable.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/Win32Errors.h"

namespace vardolin::polltest {

// A session connected `secs` before the fake server's reading, and an open file.
inline platform::Session S(const std::string& c, const std::string& u, std::uint32_t opens, std::uint32_t secs)
{
    return fakes::SessionOf(c, u, opens, secs);
}

inline platform::OpenFile F(std::uint32_t id, const std::string& path, const std::string& user)
{
    return fakes::FileOf(id, path, user);
}

class PollTest : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    fakes::FakeDialogs dialogs;
    fakes::FakeSound sound;
    fakes::FakeNameLookup resolver;
    fakes::FakeTcpTable tcp;
    fakes::FakeSambaServer server;
    platform::ScopedInstall<platform::Clock> g1{clock};
    platform::ScopedInstall<platform::Dialogs> g2{dialogs};
    platform::ScopedInstall<platform::Sound> g3{sound};
    platform::ScopedInstall<platform::NameLookup> g4{resolver};
    platform::ScopedInstall<platform::TcpTable> g5{tcp};
    platform::ScopedInstall<platform::SambaServer> g6{server};
    engine::Monitor monitor;
    std::filesystem::path dir;

    void SetUp() override
    {
        std::string t = (std::filesystem::temp_directory_path() / "vardolin-poll-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles | config::LogDebug;
        config::Settings().WatchTcpIp = false;
        config::Settings().ResolveHost = false;
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::ClearLogFileName();
        // A fresh monitor per test: only what differs from a new one is set.
        monitor.LiveFiles = std::make_unique<engine::FileTable>();
    }
    void TearDown() override
    {
        log::ClearLogFileName();
        config::Settings() = config::ProgramSettings{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The text part of each line of the run's log ("kind - text"), in order.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> v;
        if (log::LogFileName().empty())
            return v;
        std::ifstream in(dir / log::LogFileName(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // The file is read as binary, so the carriage return of a CRLF ending is still on the
            // line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Cuts at the first " - " only, so a later one stays in the text; a line without any
            // is returned whole.
            const auto dash = line.find(" - ");
            v.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        return v;
    }
};

}  // namespace vardolin::polltest
