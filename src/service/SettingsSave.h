#pragma once
// The settings-save request: a member's window hands the service the values
// it would store (settings by their stored names, the exception list, the
// port names table), since the settings file is root's alone. Every value is
// held to the rules the program reads it by; values that make root write
// somewhere or widen who gets full access are root's alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/Settings.h"
#include "config/SettingsTable.h"
#include "config/TextTable.h"

namespace vardolin::service {

using SettingValue = config::SettingValue;

struct SettingsValues {
    // By their stored names, each checked against its rule; absent ones keep
    // what the service runs with.
    std::vector<std::pair<std::string, SettingValue>> settings;
    std::optional<std::vector<config::TextTable::Row>> exceptions;  // name, address
    std::optional<std::vector<config::TextTable::Row>> ports;       // number, name, comment
};

// Bounds of one request (its line is bounded too).
inline constexpr std::size_t kMaxSettingText = 4096;
inline constexpr std::size_t kMaxSaveRows = 10000;

// The request's "settings", "exceptions" and "ports" members, each value
// checked for its type and range; the reason names the value that is wrong.
std::variant<SettingsValues, std::string> ParseSettingsValues(const nlohmann::json& request);
// The JSON members of a request with these values (the client's side).
void PutSettingsValues(const SettingsValues& values, nlohmann::json& request);

// What a window sends: the values a user may change from the settings
// window, and the root-only ones (LogPath) only when withRootOnly.
SettingsValues SettingsValuesOf(const config::ProgramSettings& s, bool withRootOnly);

// The names whose change only root may ask for (the table's root-only rows).
bool RootOnlySetting(const std::string& name);
// The first root-only value that differs from the running settings; "" when
// none does.
std::string ChangedRootOnly(const SettingsValues& values, const config::ProgramSettings& running);
// The values put into the settings (the exception list and the port table
// are the caller's).
void ApplySettingsValues(const SettingsValues& values, config::ProgramSettings& into);

struct SaveOutcome {
    std::uint32_t code = 0;  // 0, ERROR_ACCESS_DENIED, or the code of a failed write
    std::string diag;        // why, in the program's words
};

// The service's handling of a full-access client's request: a non-root
// peer's change of a root-only value is refused (ERROR_ACCESS_DENIED) with
// nothing changed; otherwise the values are stored (the settings, the
// exception list and the autostart entry; the port table), whatever could
// not be written told in diag, and reload() runs after the attempt so that
// the service runs with what is stored, as on SIGHUP.
SaveOutcome SaveSettingsValues(const SettingsValues& values, uid_t peer, const std::function<void()>& reload);

}  // namespace vardolin::service
