#pragma once
// What the program saves in round n of the kill-during-save tests: settings,
// an exception list and a port table that all carry n, so that a file read
// after a kill tells which round it holds and whether it is one round whole.
// Sizes vary with n, so a file cut short or mixed with an older one shows.
#include <cstdint>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "config/TextTable.h"

namespace vardolin::savetest {

inline std::string Tag(std::uint32_t n, const char* what) { return std::string(what) + "-" + std::to_string(n); }

inline config::ProgramSettings SettingsOfRound(std::uint32_t n)
{
    config::ProgramSettings s;
    s.LogPath = "/var/log/" + Tag(n, "round") + "/" + std::string(2000 + (n % 5) * 3000, char('a' + n % 26)) + "/";
    s.LogLevel = std::uint8_t(n % 32);
    s.LogPurge = std::int32_t(n % 100);
    s.ReadTimer = std::int32_t(1 + n % 60);
    s.FriendColour = n;
    s.EnemyColour = ~n;
    s.FriendArrivalSound = Tag(n, "in friend") + ".wav";
    s.EnemyDepartureSound = Tag(n, "out \"enemy\", »") + ".wav";
    s.ResolveHost = n % 2;
    s.WatchTcpIp = n % 3 != 0;
    s.SmartTcpIp = n % 5 != 0;
    s.UserLanguage = n % 2 ? config::kLanguageHungarian : config::kLanguageEnglish;
    return s;
}

// The exception list changes twice a round: version 2n with the settings,
// 2n + 1 on its own.
inline std::vector<config::TextTable::Row> ExceptionRowsOfVersion(std::uint32_t v)
{
    std::vector<config::TextTable::Row> rows;
    const std::uint32_t count = 1 + (v * 7) % 40;
    // Two-digit indexes: the list is read back sorted by name.
    for (std::uint32_t i = 0; i < count; ++i)
        rows.push_back({Tag(v, "HOST") + "-" + std::to_string(i / 10) + std::to_string(i % 10),
                        "10.0." + std::to_string(i) + "." + std::to_string(v % 250)});
    return rows;
}

inline std::vector<config::TextTable::Row> PortsOfRound(std::uint32_t n)
{
    std::vector<config::TextTable::Row> rows;
    const std::uint32_t count = 20 + (n * 13) % 300;
    for (std::uint32_t i = 0; i < count; ++i)
        rows.push_back({std::to_string(1000 + i), Tag(n, "svc") + "-" + std::to_string(i),
                        "port " + std::to_string(i) + ", round " + std::to_string(n)});
    return rows;
}

}  // namespace vardolin::savetest
