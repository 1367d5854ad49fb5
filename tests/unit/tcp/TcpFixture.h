/*
 * Each test deriving from TcpTest runs the engine against fakes installed in the platform's place,
 * with a fresh temporary directory for its log. Settings, port table and log file name are
 * process-wide, so SetUp and TearDown both reset them, and a derived SetUp must call
 * TcpTest::SetUp first or lose its own settings. Tests script ip, run a reading or a kick, then
 * check ip, dialogs and ErrorEntries.
 */
#pragma once
// The world of the TCP/IP watch and kick: a scripted TCP table, a port table,
// recorded message boxes and error entries read back from the log file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "fakes/FakeTcpTable.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::testing {

class TcpTest : public ::testing::Test {
protected:
    fakes::FakeTcpTable ip;
    fakes::FakeDialogs dialogs;
    fakes::FakeClock clock;
    fakes::FakeNameLookup resolver;
    // The guards stand after the fakes they are given: members are destroyed in reverse order, so
    // each guard goes before its fake.
    platform::ScopedInstall<platform::TcpTable> ipGuard{ip};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    platform::ScopedInstall<platform::NameLookup> resolverGuard{resolver};
    std::filesystem::path dir;

    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vardolin-tcp-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().LogLevel = config::LogDebug;
        log::ClearLogFileName();
        // 1042 is left out so that it reads as a number; 80 and 8080 share a name so that two
        // connections can have equal texts.
        config::PortTable().Assign({
            {"139", "netbios-ssn", "NetBIOS session"},
            {"21", "ftp", ""},
            {"020", "ftp-data", "a number with a leading zero"},
            {"80", "http", ""},
            {"8080", "http", "a second port of the same name"},
        });
    }
    void TearDown() override
    {
        config::PortTable().Clear();
        config::Settings() = config::ProgramSettings{};
        log::ClearLogFileName();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Forgets the error entries written so far.
    void ClearLog()
    {
        // Empties the whole directory because ErrorEntries reads every file in it; recorded
        // dialogs stay.
        log::ClearLogFileName();
        for (const auto& file : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(file.path());
    }

    // The error entries written so far, each as "name code".
    std::vector<std::string> ErrorEntries() const
    {
        std::vector<std::string> entries;
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(file.path(), std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                for (const char* name : {"getTcpTable", "setTcpEntry", "getTcp6Table", "setTcp6Entry"}) {
                    const auto at = line.find(name);
                    const auto hash = line.rfind('#');
                    // The name must come before the last '#', and the code is what follows it:
                    // "getTcpTable ... #5" gives "getTcpTable 5". Without a trailing '\r' the
                    // search gives npos, and substr stops at the line's end.
                    if (at != std::string::npos && hash != std::string::npos && hash > at)
                        entries.push_back(std::string(name) + " " +
                                          line.substr(hash + 1, line.find_first_of("\r\n", hash) - hash - 1));
                }
            }
        }
        return entries;
    }
};

}  // namespace vardolin::testing
