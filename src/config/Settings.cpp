#include "config/Settings.h"

#include <cstdlib>
#include <string_view>

#include "config/ExceptionList.h"
#include "config/IntText.h"
#include "config/ProgramFolders.h"
#include "config/RegKey.h"
#include "platform/Dialogs.h"
#include "platform/Os.h"
#include "res/ConfigTexts.h"

namespace vardolin::config {

using platform::RegData;

namespace {
const char* const kProductKey = "\\SoftWare\\Vardolin";
const char* const kRunKey = "\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kCurrentVersionKey = "\\SoftWare\\Microsoft\\Windows\\CurrentVersion";
const char* const kRunValue = "Vardolin";

bool settingsFound = false;

bool IsText(const RegData& d) { return d.type == platform::REG_SZ || d.type == platform::REG_EXPAND_SZ; }

// A NUL inside a text is nothing the program writes, and every use of the
// text (a file name above all) would stop at it.
bool IsWholeText(const RegData& d) { return IsText(d) && TextValueValid(d.bytes); }

// Reads the product key's values, noting those that hold what the program
// never writes.
class Reader {
public:
    explicit Reader(TRegKey& key) : key_(key) {}
    std::vector<std::string> skipped;

    std::optional<std::string> Text(const char* name)
    {
        auto d = key_.Read(name);
        if (!d)
            return std::nullopt;
        if (!IsWholeText(*d))
            return Skip(name), std::nullopt;
        return d->bytes;
    }
    // A REG_DWORD read as a signed 32-bit number, accepted when ok(v).
    template <class Ok>
    std::optional<std::int32_t> Int(const char* name, Ok ok)
    {
        auto d = key_.Read(name);
        if (!d)
            return std::nullopt;
        auto v = platform::RegDwordValue(*d);
        if (!v || !ok(std::int32_t(*v)))
            return Skip(name), std::nullopt;
        return std::int32_t(*v);
    }
    std::optional<std::int32_t> Int(const char* name)
    {
        return Int(name, [](std::int32_t) { return true; });
    }
    std::optional<bool> Flag(const char* name)
    {
        auto v = Int(name);
        return v ? std::optional<bool>(*v != 0) : std::nullopt;
    }
    void Skip(const char* name) { skipped.emplace_back(name); }

private:
    TRegKey& key_;
};

void Tell(const std::string& text, unsigned icon)
{
    platform::ShowMessage(text, res::sProgramTitle, platform::MB_OK | icon);
}

std::string JoinReasons(const std::vector<std::string>& reasons, const char* separator)
{
    std::string out;
    for (const auto& r : reasons) {
        if (!out.empty())
            out += separator;
        out += r;
    }
    return out;
}

void AddReason(std::vector<std::string>& reasons, const std::string& why)
{
    for (const auto& r : reasons)
        if (r == why)
            return;
    reasons.push_back(why);
}
}  // namespace

bool TextValueValid(const std::string& text) { return text.find('\0') == std::string::npos; }

log::LogPolicy LogPolicyOf(const TSettings& settings)
{
    log::LogPolicy policy;
    policy.levels = settings.LogLevel;
    policy.folder = settings.LogPath;
    policy.englishEventIds = settings.UserLanguage == kLanguageEnglish;
    policy.retention = settings.LogPurge;
    return policy;
}

namespace {

// The log's policy read from the settings at every line; a folder that
// cannot be made turns LogLevel off in memory, so the settings window shows
// it off and the next save stores what the user then chooses.
class SettingsLogPolicy final : public log::LogPolicySource {
public:
    explicit SettingsLogPolicy(TSettings& settings) : settings_(settings) { log::SetLogPolicySource(this); }
    ~SettingsLogPolicy() override { log::SetLogPolicySource(nullptr); }
    SettingsLogPolicy(const SettingsLogPolicy&) = delete;
    SettingsLogPolicy& operator=(const SettingsLogPolicy&) = delete;

    log::LogPolicy Policy() const override { return LogPolicyOf(settings_); }
    void TurnLoggingOff() override { settings_.LogLevel = 0; }

private:
    TSettings& settings_;
};

}  // namespace

TSettings& Settings()
{
    static TSettings settings;
    static SettingsLogPolicy logPolicy(settings);
    return settings;
}

TSetupOptions& SetupOptions()
{
    static TSetupOptions options;
    return options;
}

std::uint32_t LocaleLanguage()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v)
            continue;
        const std::string_view s(v);
        const bool hu = s.substr(0, 2) == "hu" && (s.size() == 2 || s[2] == '_' || s[2] == '.' || s[2] == '@');
        return hu ? kLanguageHungarian : kLanguageEnglish;
    }
    return kLanguageEnglish;
}

std::string DefaultLogFolder() { return DefaultLogFolder(OwnProgramFolders()); }

void SetDefaults()
{
    TSettings& s = Settings();
    s = TSettings{};
    s.LogPath.clear();
    s.UserLanguage = LocaleLanguage();
    s.AutoStart = false;
    s.ResolveHost = false;
    s.WatchTcpIp = true;
    s.SmartTcpIp = true;
    s.IncomingTcpIp = false;
    s.Notify = true;
    s.NotifyEvery = false;
    s.TrayIcon = false;
    Robinson().Clear();
}

bool SettingsFound() { return settingsFound; }

std::optional<ReloadRefusal> ReloadRefused()
{
    auto& registry = platform::Use<platform::Registry>();
    if (auto problem = registry.RegLoadProblem()) {
        std::string reason = RegProblemReason(*problem);
        if (problem->line > 0)
            reason = res::Format(res::Tr(res::sRegistryLineReason), {std::to_string(problem->line), reason});
        return ReloadRefusal{problem->file, std::move(reason)};
    }
    TRegKey key;
    if (!key.OpenKeyReadOnly(kProductKey) || !key.ValueExists("ReadTimer"))
        return ReloadRefusal{registry.RegStoreFile(), res::Tr(res::sRegistryNoSettings)};
    return std::nullopt;
}

void LoadSettings(bool socketsUsable, const NameLookup& lookup)
{
    SetDefaults();
    settingsFound = false;
    TSettings& s = Settings();
    SetupOptions().ResolveHostEnabled = socketsUsable;

    if (auto problem = platform::Use<platform::Registry>().RegLoadProblem()) {
        if (problem->line > 0)
            Tell(res::Format(res::Tr(res::sRegistryBroken), {problem->file, std::to_string(problem->line), RegProblemReason(*problem)}),
                 platform::MB_ICONERROR);
        else
            Tell(res::Format(res::Tr(res::sRegistryUnreadable), {problem->file, RegProblemReason(*problem)}), platform::MB_ICONERROR);
    }

    std::vector<std::string> skipped;
    {
        TRegKey key;
        if (key.OpenKeyReadOnly(kProductKey)) {
            Reader r(key);
            if (auto lang = r.Text("Language")) {
                auto v = TryStrToInt(*lang);
                if (v && *v >= 0)
                    s.UserLanguage = std::uint32_t(*v);
                else
                    r.Skip("Language");
            }
            if (auto v = r.Int("UserLanguage", [](std::int32_t x) { return NonNegativeInt32(x); }))
                s.UserLanguage = std::uint32_t(*v);
            if (auto v = r.Text("LogPath"))
                s.LogPath = *v;
            if (key.ValueExists("LogLevel")) {
                if (auto v = r.Int("LogLevel", [](std::int32_t x) { return LogLevelValid(x); }))
                    s.LogLevel = std::uint8_t(*v);
            } else if (auto v = r.Flag("LogEnabled")) {
                s.LogLevel = *v ? LogInOut : 0;
            }
            if (auto v = r.Int("LogPurge"))
                s.LogPurge = *v;
            if (key.ValueExists("ReadTimer")) {
                settingsFound = true;
                if (auto v = r.Int("ReadTimer", [](std::int32_t x) { return ReadTimerValid(x); }))
                    s.ReadTimer = *v;
            }
            for (auto [name, field] : {std::pair{"ColorBarat", &s.ColorBarat}, std::pair{"ColorEllenseg", &s.ColorEllenseg},
                                       std::pair{"ColorText", &s.ColorText}, std::pair{"ColorSelect", &s.ColorSelect}})
                if (auto v = r.Int(name))
                    *field = std::uint32_t(*v);
            for (auto [name, field] :
                 {std::pair{"SoundIBarat", &s.SoundIBarat}, std::pair{"SoundOBarat", &s.SoundOBarat},
                  std::pair{"SoundIEllenseg", &s.SoundIEllenseg}, std::pair{"SoundOEllenseg", &s.SoundOEllenseg}})
                if (auto v = r.Text(name))
                    *field = *v;
            if (socketsUsable)
                if (auto v = r.Flag("ResolveHost"))
                    s.ResolveHost = *v;
            if (auto v = r.Flag("WatchTcpIp"))
                s.WatchTcpIp = *v;
            if (auto v = r.Flag("SmartTcpIp"))
                s.SmartTcpIp = *v;
            if (auto v = r.Text("ServiceGroup"); v && !v->empty())
                s.ServiceGroup = *v;
            if (auto v = r.Int("HistoryDays", [](std::int32_t x) { return NonNegativeInt32(x); }))
                s.HistoryDays = *v;
            if (auto v = r.Int("MetricsUserLimit", [](std::int32_t x) { return MetricsUserLimitValid(x); }))
                s.MetricsUserLimit = *v;
            if (auto v = r.Flag("MetricsUserSeries"))
                s.MetricsUserSeries = *v;
            if (auto v = r.Flag("IncomingTcpIp"))
                s.IncomingTcpIp = *v;
            if (auto v = r.Flag("Notify"))
                s.Notify = *v;
            if (auto v = r.Flag("NotifyEvery"))
                s.NotifyEvery = *v;
            if (auto v = r.Flag("TrayIcon"))
                s.TrayIcon = *v;
            skipped = std::move(r.skipped);
            key.CloseKey();
        }
    }

    LoadRobList(settingsFound, &skipped);

    {
        TRegKey key;
        if (key.OpenKeyReadOnly(kRunKey))
            s.AutoStart = key.ValueExists(kRunValue);
    }
    {
        TRegKey key;
        if (key.OpenKeyReadOnly(kCurrentVersionKey))
            if (auto d = key.Read("MediaPath"); d && IsWholeText(*d))
                s.MediaPath = d->bytes;
    }
    if (s.LogPath.empty())
        s.LogPath = DefaultLogFolder();

    sgRobinson_Check(lookup);

    if (!skipped.empty())
        Tell(res::Format(res::Tr(res::sValuesSkipped), {JoinReasons(skipped, ", ")}), platform::MB_ICONWARNING);
}

bool SaveSettings()
{
    const TSettings& s = Settings();
    std::vector<std::string> reasons;
    {
        TRegKey key;
        if (key.OpenKey(kProductKey, true)) {
            bool ok = key.WriteInteger("UserLanguage", std::int32_t(s.UserLanguage)) &&
                      key.WriteString("LogPath", s.LogPath) && key.WriteInteger("LogLevel", s.LogLevel) &&
                      key.WriteInteger("LogPurge", s.LogPurge) && key.WriteInteger("ReadTimer", s.ReadTimer) &&
                      key.WriteInteger("ColorBarat", std::int32_t(s.ColorBarat)) &&
                      key.WriteInteger("ColorEllenseg", std::int32_t(s.ColorEllenseg)) &&
                      key.WriteInteger("ColorText", std::int32_t(s.ColorText)) &&
                      key.WriteInteger("ColorSelect", std::int32_t(s.ColorSelect)) &&
                      key.WriteString("SoundIBarat", s.SoundIBarat) && key.WriteString("SoundOBarat", s.SoundOBarat) &&
                      key.WriteString("SoundIEllenseg", s.SoundIEllenseg) &&
                      key.WriteString("SoundOEllenseg", s.SoundOEllenseg) &&
                      key.WriteBool("ResolveHost", s.ResolveHost) && key.WriteBool("WatchTcpIp", s.WatchTcpIp) &&
                      key.WriteBool("SmartTcpIp", s.SmartTcpIp);
            // Stored only while not at their defaults, as the autostart
            // entry is: the sixteen values stay what every earlier version
            // wrote and read.
            const auto storeUnlessDefault = [&key, &ok](const char* name, bool value, bool byDefault) {
                if (ok && value != byDefault)
                    ok = key.WriteBool(name, value);
                else if (ok && key.ValueExists(name))
                    ok = key.DeleteValue(name);
            };
            storeUnlessDefault("IncomingTcpIp", s.IncomingTcpIp, false);
            storeUnlessDefault("Notify", s.Notify, true);
            storeUnlessDefault("NotifyEvery", s.NotifyEvery, false);
            storeUnlessDefault("TrayIcon", s.TrayIcon, false);
            if (!ok)
                AddReason(reasons, RegFailureText(key.LastResult()));
            if (!key.CloseKey() && ok)
                AddReason(reasons, RegFailureText(key.LastResult()));
        } else {
            AddReason(reasons, RegFailureText(key.LastResult()));
        }
    }
    if (std::string why = SaveRobListQuiet(); !why.empty())
        AddReason(reasons, why);

    std::string autostartWhy;
    {
        TRegKey key;
        bool existed = false;
        if (key.OpenKeyReadOnly(kRunKey)) {
            existed = key.ValueExists(kRunValue);
            key.CloseKey();
        }
        // Writing replaces an existing entry in one step, so the old one is
        // deleted only when autostart is off.
        if (existed && !s.AutoStart) {
            if (!key.OpenKey(kRunKey, true) || !key.DeleteValue(kRunValue) || !key.CloseKey())
                autostartWhy = RegFailureText(key.LastResult());
        }
        if (s.AutoStart) {
            const std::string exe = platform::Use<platform::Os>().ExecutablePath();
            if (!key.OpenKey(kRunKey, true) || !key.WriteString(kRunValue, exe) || !key.CloseKey())
                autostartWhy = RegFailureText(key.LastResult());
        }
    }

    if (!reasons.empty())
        Tell(res::Format(res::Tr(res::sSettingsNotSaved),
                         {platform::Use<platform::Registry>().RegStoreFile(), JoinReasons(reasons, "\n")}),
             platform::MB_ICONERROR);
    if (!autostartWhy.empty())
        Tell(res::Format(res::Tr(res::sAutostartNotSaved), {autostartWhy}), platform::MB_ICONERROR);
    return reasons.empty() && autostartWhy.empty();
}

void Options2LogLevel()
{
    const TSetupOptions& o = SetupOptions();
    Settings().LogLevel = std::uint8_t((o.LogInOut ? LogInOut : 0) | (o.LogBarat ? LogBarat : 0) |
                                       (o.LogFiles ? LogFiles : 0) | (o.LogDebug ? LogDebug : 0) |
                                       (o.LogEvent ? LogEvent : 0));
}

void LogLevel2Options(bool eventLogAvailable)
{
    TSetupOptions& o = SetupOptions();
    const std::uint8_t l = Settings().LogLevel;
    o.LogInOut = l & LogInOut;
    o.LogBarat = l & LogBarat;
    o.LogFiles = l & LogFiles;
    o.LogDebug = l & LogDebug;
    o.LogEvent = l & LogEvent;
    o.LogEventEnabled = eventLogAvailable;
}

}  // namespace vardolin::config
