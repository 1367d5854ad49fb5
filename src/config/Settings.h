#pragma once
#include <cstdint>
#include <string>

namespace vardolin::config {

// LogLevel bits.
enum LogLevelBit : std::uint8_t {
    LogInOut = 1,   // arrivals and departures
    LogBarat = 2,   // with LogInOut: exception-list entries too
    LogFiles = 4,   // file openings and closings
    LogDebug = 8,   // failures of network calls as error entries
    LogEvent = 16,  // also report each line to the system log
};

inline constexpr std::uint32_t kLanguageHungarian = 1038;
inline constexpr std::uint32_t kLanguageEnglish = 1033;

// The program-wide record of user settings; fields carry the names of their
// registry values. Colours are 0x00BBGGRR.
struct TSettings {
    std::string LogPath;  // ends in '/' once set
    std::uint8_t LogLevel = 0;
    std::int32_t LogPurge = 0;
    std::int32_t ReadTimer = 1;
    std::uint32_t ColorBarat = 0x808000;
    std::uint32_t ColorEllenseg = 0x0000FF;
    std::uint32_t ColorText = 0x000000;
    std::uint32_t ColorSelect = 0xFFFFFF;
    std::string SoundIBarat;
    std::string SoundOBarat;
    std::string SoundIEllenseg;
    std::string SoundOEllenseg;
    bool ResolveHost = false;
    bool WatchTcpIp = true;
    bool SmartTcpIp = true;
    bool AutoStart = false;
    std::uint32_t UserLanguage = kLanguageEnglish;
    std::string MediaPath;
};

TSettings& Settings();

}  // namespace vardolin::config
