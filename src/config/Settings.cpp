#include "config/Settings.h"

#include <cstdlib>
#include <string_view>

#include "config/ExceptionList.h"
#include "config/IntText.h"
#include "config/ProgramFolders.h"
#include "config/RegKey.h"
#include "config/SettingsTable.h"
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

// Reset at the start of a load and set as soon as ReadTimer exists, even when its value is then
// rejected.
bool settingsFound = false;

bool IsText(const RegData& d) { return d.type == platform::REG_SZ || d.type == platform::REG_EXPAND_SZ; }

// A NUL inside a text is nothing the program writes, and every use of the
// text (a file name above all) would stop at it.
bool IsWholeText(const RegData& d) { return IsText(d) && TextValueValid(d.bytes); }

// The names of earlier versions, read before the table so that the newer
// value, where stored, wins: Language (the language id as a text) and
// LogEnabled (the log on or off, before LogLevel's bits).
void ReadOlderValues(RegistryKey& key, ProgramSettings& s, std::vector<std::string>& skipped)
{
    if (auto d = key.Read("Language")) {
        const std::optional<std::int32_t> v = IsWholeText(*d) ? TryStrToInt(d->bytes) : std::nullopt;
        if (v && *v >= 0)
            s.UserLanguage = std::uint32_t(*v);
        else
            skipped.emplace_back("Language");
    }
    if (key.ValueExists("LogLevel"))
        return;
    if (auto d = key.Read("LogEnabled")) {
        if (auto v = platform::RegDwordValue(*d))
            s.LogLevel = *v != 0 ? LogInOut : 0;
        else
            skipped.emplace_back("LogEnabled");
    }
}

// What a load gives the row from the key as it is: the stored value, or the
// default where none is usable. An administrator's value is written only
// when it differs from this (root changed it through the service), so the
// file keeps what the administrator wrote, as it was written.
SettingValue LoadedValue(const SettingRow& row, RegistryKey& key)
{
    const auto data = key.Read(row.name);
    const auto value = data ? StoredSetting(row, *data) : std::nullopt;
    if (!value || (row.emptyKeepsDefault && std::get<std::string>(*value).empty()))
        return row.byDefault;
    return *value;
}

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

// The product key and the exception list can fail for the same cause; the message then shows that
// cause once.
void AddReason(std::vector<std::string>& reasons, const std::string& why)
{
    for (const auto& r : reasons)
        if (r == why)
            return;
    reasons.push_back(why);
}
}  // namespace

bool TextValueValid(const std::string& text) { return text.find('\0') == std::string::npos; }

log::LogPolicy LogPolicyOf(const ProgramSettings& settings)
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
    explicit SettingsLogPolicy(ProgramSettings& settings) : settings_(settings) { log::SetLogPolicySource(this); }
    ~SettingsLogPolicy() override { log::SetLogPolicySource(nullptr); }
    SettingsLogPolicy(const SettingsLogPolicy&) = delete;
    SettingsLogPolicy& operator=(const SettingsLogPolicy&) = delete;

    log::LogPolicy Policy() const override { return LogPolicyOf(settings_); }
    void TurnLoggingOff() override { settings_.LogLevel = 0; }

private:
    ProgramSettings& settings_;
};

}  // namespace

ProgramSettings& Settings()
{
    static ProgramSettings settings;
    static SettingsLogPolicy logPolicy(settings);
    return settings;
}

SettingsWindowOptions& SetupOptions()
{
    static SettingsWindowOptions options;
    return options;
}

std::uint32_t LocaleLanguage()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable counts as unset. The first filled one decides alone: LC_ALL=C gives
        // English even when LANG is hu_HU.
        if (!v || !*v)
            continue;
        const std::string_view s(v);
        // The third character is looked at only when the text is longer than two. "hu" and
        // "hu_HU.UTF-8" match; "hun" does not, because 'n' ends no language code.
        const bool hu = s.substr(0, 2) == "hu" && (s.size() == 2 || s[2] == '_' || s[2] == '.' || s[2] == '@');
        return hu ? kLanguageHungarian : kLanguageEnglish;
    }
    return kLanguageEnglish;
}

std::string DefaultLogFolder() { return DefaultLogFolder(OwnProgramFolders()); }

void SetDefaults()
{
    ProgramSettings& s = Settings();
    s = ProgramSettings{};
    s.UserLanguage = LocaleLanguage();
    ExceptionTable().Clear();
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
    RegistryKey key;
    if (!key.OpenKeyReadOnly(kProductKey) || !key.ValueExists("ReadTimer"))
        return ReloadRefusal{registry.RegStoreFile(), res::Tr(res::sRegistryNoSettings)};
    return std::nullopt;
}

void LoadSettings(const NameLookup& lookup)
{
    SetDefaults();
    settingsFound = false;
    ProgramSettings& s = Settings();

    if (auto problem = platform::Use<platform::Registry>().RegLoadProblem()) {
        if (problem->line > 0)
            Tell(res::Format(res::Tr(res::sRegistryBroken),
                             {problem->file, std::to_string(problem->line), RegProblemReason(*problem)}),
                 platform::MB_ICONERROR);
        else
            Tell(res::Format(res::Tr(res::sRegistryUnreadable), {problem->file, RegProblemReason(*problem)}),
                 platform::MB_ICONERROR);
    }

    std::vector<std::string> skipped;
    {
        RegistryKey key;
        if (key.OpenKeyReadOnly(kProductKey)) {
            ReadOlderValues(key, s, skipped);
            for (const SettingRow& row : SettingsTable()) {
                if (row.kept == SettingKept::AutostartEntry)
                    continue;
                const auto data = key.Read(row.name);
                if (!data)
                    continue;
                const auto value = StoredSetting(row, *data);
                if (!value)
                    skipped.emplace_back(row.name);
                else if (!(row.emptyKeepsDefault && std::get<std::string>(*value).empty()))
                    row.set(s, *value);
            }
            settingsFound = key.ValueExists("ReadTimer");
            key.CloseKey();
        }
    }
    LoadExceptionEntries(settingsFound, &skipped);

    {
        RegistryKey key;
        if (key.OpenKeyReadOnly(kRunKey))
            s.AutoStart = key.ValueExists(kRunValue);
    }
    {
        RegistryKey key;
        if (key.OpenKeyReadOnly(kCurrentVersionKey))
            if (auto d = key.Read("MediaPath"); d && IsWholeText(*d))
                s.MediaPath = d->bytes;
    }
    if (s.LogPath.empty())
        s.LogPath = DefaultLogFolder();

    CheckExceptions(lookup);

    if (!skipped.empty())
        Tell(res::Format(res::Tr(res::sValuesSkipped), {JoinReasons(skipped, ", ")}), platform::MB_ICONWARNING);
}

bool SaveSettings()
{
    const ProgramSettings& s = Settings();
    std::vector<std::string> reasons;
    {
        RegistryKey key;
        if (key.OpenKey(kProductKey, true)) {
            bool ok = true;
            for (const SettingRow& row : SettingsTable()) {
                if (!ok)
                    break;
                const SettingValue value = row.get(s);
                if (row.kept == SettingKept::Always ||
                    (row.kept == SettingKept::UnlessDefault && value != row.byDefault) ||
                    (row.kept == SettingKept::ByAdministrator && value != LoadedValue(row, key)))
                    ok = key.Write(row.name, SettingData(row, value));
                else if (row.kept == SettingKept::UnlessDefault && key.ValueExists(row.name))
                    ok = key.DeleteValue(row.name);
            }
            if (!ok)
                AddReason(reasons, RegFailureText(key.LastResult()));
            if (!key.CloseKey() && ok)
                AddReason(reasons, RegFailureText(key.LastResult()));
        } else {
            AddReason(reasons, RegFailureText(key.LastResult()));
        }
    }
    if (std::string why = SaveExceptionEntriesQuiet(); !why.empty())
        AddReason(reasons, why);

    std::string autostartWhy;
    {
        RegistryKey key;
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
    const SettingsWindowOptions& o = SetupOptions();
    Settings().LogLevel = std::uint8_t((o.LogInOut ? LogInOut : 0) | (o.LogFriends ? LogFriends : 0) |
                                       (o.LogFiles ? LogFiles : 0) | (o.LogDebug ? LogDebug : 0) |
                                       (o.LogEvent ? LogEvent : 0));
}

void LogLevel2Options(bool eventLogAvailable)
{
    SettingsWindowOptions& o = SetupOptions();
    const std::uint8_t l = Settings().LogLevel;
    o.LogInOut = l & LogInOut;
    o.LogFriends = l & LogFriends;
    o.LogFiles = l & LogFiles;
    o.LogDebug = l & LogDebug;
    o.LogEvent = l & LogEvent;
    o.LogEventEnabled = eventLogAvailable;
}

}  // namespace vardolin::config
