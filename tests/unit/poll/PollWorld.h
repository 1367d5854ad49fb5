#pragma once
// A monitor made from fakes for each poll test: NT with fakes of both server libraries,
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
#include "engine/WindowLink.h"
#include "fakes/FakeTcpTable.h"
#include "fakes/FakeNetApi.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::polltest {

struct FakeMainWindow : engine::MainWindowLink {
    int closes = 0;
    void CloseWithoutAsking() override { ++closes; }
};

inline platform::SESSION_INFO_502 S502(const std::string& c, const std::string& u, std::uint32_t opens,
                                       std::uint32_t secs)
{
    platform::SESSION_INFO_502 r;
    r.sesi502_cname = c;
    r.sesi502_username = u;
    r.sesi502_num_opens = opens;
    r.sesi502_time = secs;
    return r;
}

inline platform::SESSION_INFO_10 S10(const std::string& c, const std::string& u, std::uint32_t secs)
{
    return {c, u, secs, 0, {}};
}

inline platform::FILE_INFO_3 F3(std::uint32_t id, const std::string& path, const std::string& user)
{
    platform::FILE_INFO_3 f;
    f.fi3_id = id;
    f.fi3_pathname = path;
    f.fi3_username = user;
    return f;
}

class PollTest : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    fakes::FakeDialogs dialogs;
    fakes::FakeSound sound;
    fakes::FakeNameLookup resolver;
    fakes::FakeTcpTable tcp;
    fakes::FakeNetApi32 net;
    fakes::FakeSvrApi svr;
    FakeMainWindow window;
    platform::ScopedInstall<platform::Clock> g1{clock};
    platform::ScopedInstall<platform::Dialogs> g2{dialogs};
    platform::ScopedInstall<platform::Sound> g3{sound};
    platform::ScopedInstall<platform::NameLookup> g4{resolver};
    platform::ScopedInstall<platform::TcpTable> g5{tcp};
    platform::ScopedInstall<platform::NetApi32> g6{net};
    platform::ScopedInstall<platform::SvrApi> g7{svr};
    engine::Monitor monitor;
    std::filesystem::path dir;

    void SetUp() override
    {
        std::string t = (std::filesystem::temp_directory_path() / "vardolin-poll-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        config::Settings() = config::TSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles | config::LogDebug;
        config::Settings().WatchTcpIp = false;
        config::Settings().ResolveHost = false;
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::ClearLogFileName();
        // A fresh monitor per test: only what differs from a new one is set.
        monitor.IsNT = true;
        monitor.LiveFiles = std::make_unique<engine::TSgF>();
        monitor.SetMainWindowLink(&window);
    }
    void TearDown() override
    {
        monitor.SetMainWindowLink(nullptr);
        log::ClearLogFileName();
        config::Settings() = config::TSettings{};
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
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto dash = line.find(" - ");
            v.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        return v;
    }
};

}  // namespace vardolin::polltest
