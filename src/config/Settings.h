#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "log/LogPolicy.h"

namespace vardolin::config {

struct NameLookup;

// LogLevel bits, as the log reads them.
using log::LogDebug;
using log::LogEvent;
using log::LogFiles;
using log::LogFriends;
using log::LogInOut;
using log::LogLevelBit;

inline constexpr std::uint32_t kLanguageHungarian = 1038;
inline constexpr std::uint32_t kLanguageEnglish = 1033;

// The program-wide record of user settings; fields carry the names of their
// registry values. Colours are 0x00BBGGRR.
struct ProgramSettings {
    std::string LogPath;  // ends in '/' once set
    std::uint8_t LogLevel = 0;
    std::int32_t LogPurge = 0;
    std::int32_t ReadTimer = 1;
    std::uint32_t FriendColour = 0x808000;
    std::uint32_t EnemyColour = 0x0000FF;
    std::uint32_t ColorText = 0x000000;
    std::uint32_t ColorSelect = 0xFFFFFF;
    std::string FriendArrivalSound;
    std::string FriendDepartureSound;
    std::string EnemyArrivalSound;
    std::string EnemyDepartureSound;
    bool ResolveHost = false;
    bool WatchTcpIp = true;
    bool SmartTcpIp = true;
    bool IncomingTcpIp = false;  // only connections made to this computer
    // Desktop notifications: enemy arrivals while Notify is on; with
    // NotifyEvery also friends' arrivals and all departures.
    bool Notify = true;
    bool NotifyEvery = false;
    // The tray icon; while shown, the program goes there instead of the
    // task bar.
    bool TrayIcon = false;
    bool AutoStart = false;
    std::uint32_t UserLanguage = kLanguageEnglish;
    std::string MediaPath;
    // The group whose members the monitor service serves in full (read only:
    // the administrator sets it in the store; the settings window never
    // writes it).
    std::string ServiceGroup = "vardolin";
    // How many days the history store keeps its events (0: all of them).
    // Read only, like ServiceGroup: set in the store by the administrator.
    std::int32_t HistoryDays = 90;
    // The monitor service's metrics: how many users get labels of their
    // own; the rest are summed under one label, so that a server with
    // thousands of users does not make thousands of series.
    int MetricsUserLimit = 50;
    // Whether the metrics have per-user series at all (off unless the
    // administrator sets it: anyone who can reach the endpoint reads them).
    bool MetricsUserSeries = false;
};

// The one record of the run's settings. The log follows it: from the first
// use on, every log line asks these settings for its policy (LogLevel,
// LogPath, UserLanguage's event ids, LogPurge).
ProgramSettings& Settings();
// The log's policy as the settings give it now.
log::LogPolicy LogPolicyOf(const ProgramSettings& settings);

// Bounds of stored values; every value's range is in the settings table
// (config/SettingsTable.h), which LoadSettings and the service's save
// request both hold values to.
inline constexpr std::int64_t kMaxReadTimer = 2147483;  // ReadTimer * 1000 stays a signed 32-bit number
inline constexpr std::int64_t kMaxMetricsUserLimit = 100000;
// A text without a NUL: every use of it (a file name above all) would stop
// at one.
bool TextValueValid(const std::string& text);

// The locale rule for UserLanguage: 1038 when the first of LC_ALL,
// LC_MESSAGES and LANG that is set names Hungarian (hu, hu_HU.UTF-8, ...),
// else 1033.
std::uint32_t LocaleLanguage();

// Every field to its default, LogPath empty, the exception list emptied.
void SetDefaults();
// Fills Settings and the exception list from the registry. Stored values the
// program never writes (wrong type, a text with a NUL inside, LogLevel above
// 31, a negative or non-numeric Language or UserLanguage, ReadTimer outside
// 0..2147483, an empty RobList value) keep their defaults and are listed in
// one message; a store that cannot be read gives one message naming its file
// and line. The exception list's blank fields are filled through lookup.
void LoadSettings(const NameLookup& lookup);
// Whether the last LoadSettings found stored settings (ReadTimer present).
bool SettingsFound();
// Why the store as it reads now must not replace settings that are running
// (a reload): it cannot be read (no rights, too large, not a file), it does
// not parse, or it holds no settings - an empty or missing file is what a
// rewrite in progress or a slip leaves, not a wish for the defaults.
struct ReloadRefusal {
    std::string file;
    std::string reason;
};
std::optional<ReloadRefusal> ReloadRefused();
// Writes Settings, the exception list and the autostart entry. Whatever could
// not be written is told to the user with the reason; false then.
bool SaveSettings();

// The five log-option check boxes of the settings window, and whether the
// boxes that depend on the platform can be used; the window binds to these.
struct SettingsWindowOptions {
    bool LogInOut = false;
    bool LogFriends = false;
    bool LogFiles = false;
    bool LogDebug = false;
    bool LogEvent = false;
    bool LogEventEnabled = true;  // only on the NT family
};
SettingsWindowOptions& SetupOptions();
// LogLevel := the ticked boxes (all five, LogEvent also when disabled).
void Options2LogLevel();
// Ticks the boxes from LogLevel; LogEvent is enabled only where the platform
// has an event log (the NT family).
void LogLevel2Options(bool eventLogAvailable);

// The log folder when the settings name none, with its trailing '/': the
// executable's folder, or /var/log/vardolin/ for an installed copy.
std::string DefaultLogFolder();

}  // namespace vardolin::config
