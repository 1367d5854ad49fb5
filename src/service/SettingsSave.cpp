#include "service/SettingsSave.h"

#include <nlohmann/json.hpp>

#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "platform/Dialogs.h"
#include "platform/Win32Errors.h"

namespace vardolin::service {

using json = nlohmann::json;
using config::TSettings;

namespace {

enum class Kind { Int, Flag, Text };

// One stored value a request may name: its type, its rule, whether only
// root may change it, and where it lives in the settings.
struct Field {
    const char* name;
    Kind kind;
    bool (*valid)(std::int64_t);  // Int only
    bool rootOnly;
    std::function<SettingValue(const TSettings&)> get;
    std::function<void(TSettings&, const SettingValue&)> set;
};

constexpr bool AnyInt32(std::int64_t v) { return v >= -0x80000000LL && v <= 0x7FFFFFFF; }
constexpr bool Colour(std::int64_t v) { return v >= 0 && v <= 0xFFFFFFFFLL; }

template <class T>
Field IntField(const char* name, T TSettings::*member, bool (*valid)(std::int64_t), bool rootOnly = false)
{
    return {name, Kind::Int, valid, rootOnly, [member](const TSettings& s) { return SettingValue(std::int64_t(s.*member)); },
            [member](TSettings& s, const SettingValue& v) { s.*member = T(std::get<std::int64_t>(v)); }};
}
Field FlagField(const char* name, bool TSettings::*member)
{
    return {name, Kind::Flag, nullptr, false, [member](const TSettings& s) { return SettingValue(s.*member); },
            [member](TSettings& s, const SettingValue& v) { s.*member = std::get<bool>(v); }};
}
Field TextField(const char* name, std::string TSettings::*member, bool rootOnly = false)
{
    return {name, Kind::Text, nullptr, rootOnly, [member](const TSettings& s) { return SettingValue(s.*member); },
            [member](TSettings& s, const SettingValue& v) { s.*member = std::get<std::string>(v); }};
}

// The history and events places are no settings at all: they are the
// service's own command line and environment, which no request reaches.
const std::vector<Field>& Fields()
{
    static const std::vector<Field> fields = {
        IntField("UserLanguage", &TSettings::UserLanguage, config::NonNegativeInt32),
        // Where root creates files: root's alone.
        TextField("LogPath", &TSettings::LogPath, true),
        IntField("LogLevel", &TSettings::LogLevel, config::LogLevelValid),
        IntField("LogPurge", &TSettings::LogPurge, AnyInt32),
        IntField("ReadTimer", &TSettings::ReadTimer, config::ReadTimerValid),
        IntField("ColorBarat", &TSettings::ColorBarat, Colour),
        IntField("ColorEllenseg", &TSettings::ColorEllenseg, Colour),
        IntField("ColorText", &TSettings::ColorText, Colour),
        IntField("ColorSelect", &TSettings::ColorSelect, Colour),
        TextField("SoundIBarat", &TSettings::SoundIBarat),
        TextField("SoundOBarat", &TSettings::SoundOBarat),
        TextField("SoundIEllenseg", &TSettings::SoundIEllenseg),
        TextField("SoundOEllenseg", &TSettings::SoundOEllenseg),
        FlagField("ResolveHost", &TSettings::ResolveHost),
        FlagField("WatchTcpIp", &TSettings::WatchTcpIp),
        FlagField("SmartTcpIp", &TSettings::SmartTcpIp),
        FlagField("IncomingTcpIp", &TSettings::IncomingTcpIp),
        FlagField("Notify", &TSettings::Notify),
        FlagField("NotifyEvery", &TSettings::NotifyEvery),
        FlagField("TrayIcon", &TSettings::TrayIcon),
        FlagField("AutoStart", &TSettings::AutoStart),
        // Who gets full access, and what the administrator keeps: root's alone.
        TextField("ServiceGroup", &TSettings::ServiceGroup, true),
        IntField("HistoryDays", &TSettings::HistoryDays, config::NonNegativeInt32, true),
        IntField("MetricsUserLimit", &TSettings::MetricsUserLimit, config::MetricsUserLimitValid, true),
    };
    return fields;
}

const Field* FieldNamed(const std::string& name)
{
    for (const Field& f : Fields())
        if (name == f.name)
            return &f;
    return nullptr;
}

bool TextOk(const json& v)
{
    if (!v.is_string())
        return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.size() <= kMaxSettingText && config::TextValueValid(s);
}

// Rows of exactly `columns` texts.
std::variant<std::vector<config::TTextTable::Row>, std::string> RowsOf(const json& v, const char* what,
                                                                         std::size_t columns)
{
    const std::string shape = std::string("\"") + what + "\" is a list of at most " + std::to_string(kMaxSaveRows) +
                              " rows of " + std::to_string(columns) + " texts without NUL, each at most " +
                              std::to_string(kMaxSettingText) + " bytes";
    if (!v.is_array() || v.size() > kMaxSaveRows)
        return shape;
    std::vector<config::TTextTable::Row> rows;
    for (const json& r : v) {
        if (!r.is_array() || r.size() != columns)
            return shape;
        config::TTextTable::Row row;
        for (const json& cell : r) {
            if (!TextOk(cell))
                return shape;
            row.push_back(cell.get<std::string>());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

bool RootOnlySetting(const std::string& name)
{
    const Field* f = FieldNamed(name);
    return f != nullptr && f->rootOnly;
}

std::variant<SettingsValues, std::string> ParseSettingsValues(const json& request)
{
    SettingsValues out;
    const auto settings = request.find("settings"), exceptions = request.find("exceptions"),
               ports = request.find("ports");
    if (settings == request.end() && exceptions == request.end() && ports == request.end())
        return std::string("settings-save needs \"settings\", \"exceptions\" or \"ports\"");
    if (settings != request.end()) {
        if (!settings->is_object())
            return std::string("\"settings\" is an object of stored values by name");
        for (const auto& [name, v] : settings->items()) {
            const Field* f = FieldNamed(name);
            if (f == nullptr)
                return "no setting named \"" + name + "\" may be saved";
            switch (f->kind) {
            case Kind::Int: {
                if (!v.is_number_integer())
                    return "\"" + name + "\" is a whole number";
                const bool fits =
                    !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX));
                if (!fits || !f->valid(v.get<std::int64_t>()))
                    return "\"" + name + "\" is out of its range";
                out.settings.emplace_back(name, v.get<std::int64_t>());
                break;
            }
            case Kind::Flag:
                if (!v.is_boolean())
                    return "\"" + name + "\" is true or false";
                out.settings.emplace_back(name, v.get<bool>());
                break;
            case Kind::Text:
                if (!TextOk(v))
                    return "\"" + name + "\" is a text without NUL of at most " + std::to_string(kMaxSettingText) +
                           " bytes";
                out.settings.emplace_back(name, v.get<std::string>());
                break;
            }
        }
    }
    if (exceptions != request.end()) {
        auto rows = RowsOf(*exceptions, "exceptions", 2);
        if (auto* why = std::get_if<std::string>(&rows))
            return *why;
        out.exceptions = std::move(std::get<0>(rows));
    }
    if (ports != request.end()) {
        auto rows = RowsOf(*ports, "ports", 3);
        if (auto* why = std::get_if<std::string>(&rows))
            return *why;
        out.ports = std::move(std::get<0>(rows));
    }
    return out;
}

void PutSettingsValues(const SettingsValues& values, json& request)
{
    if (!values.settings.empty()) {
        json s = json::object();
        for (const auto& [name, v] : values.settings)
            std::visit([&s, &name = name](const auto& x) { s[name] = x; }, v);
        request["settings"] = std::move(s);
    }
    if (values.exceptions)
        request["exceptions"] = *values.exceptions;
    if (values.ports)
        request["ports"] = *values.ports;
}

SettingsValues SettingsValuesOf(const TSettings& s, bool withRootOnly)
{
    SettingsValues out;
    for (const Field& f : Fields()) {
        // The administrator's values are never the window's to send.
        if (f.rootOnly && (!withRootOnly || std::string(f.name) != "LogPath"))
            continue;
        out.settings.emplace_back(f.name, f.get(s));
    }
    return out;
}

std::string ChangedRootOnly(const SettingsValues& values, const TSettings& running)
{
    for (const auto& [name, v] : values.settings) {
        const Field* f = FieldNamed(name);
        if (f != nullptr && f->rootOnly && f->get(running) != v)
            return name;
    }
    return {};
}

void ApplySettingsValues(const SettingsValues& values, TSettings& into)
{
    for (const auto& [name, v] : values.settings)
        if (const Field* f = FieldNamed(name))
            f->set(into, v);
}

namespace {
// What the saves would tell a user at a screen, kept for the answer.
class HeldMessages final : public platform::Dialogs {
public:
    std::string text;
    int MessageBox(const std::string& message, const std::string&, unsigned) override
    {
        if (!text.empty())
            text += "\n";
        text += message;
        return 1;
    }
};
}  // namespace

SaveOutcome SaveSettingsValues(const SettingsValues& values, uid_t peer, const std::function<void()>& reload)
{
    if (peer != 0) {
        if (const std::string name = ChangedRootOnly(values, config::Settings()); !name.empty())
            return {platform::ERROR_ACCESS_DENIED, name + " is root's to change"};
    }
    HeldMessages held;
    bool ok = true;
    {
        platform::ScopedInstall<platform::Dialogs> quiet(held);
        ApplySettingsValues(values, config::Settings());
        if (values.exceptions)
            config::Robinson().Assign(*values.exceptions);
        if (!values.settings.empty())
            ok = config::SaveSettings();  // the exception list and the autostart entry too
        else if (values.exceptions)
            ok = config::SaveRobList();
        if (values.ports) {
            config::PortTable().Assign(*values.ports);
            ok = config::sgPort_KiMent() && ok;
        }
    }
    // What is stored is what runs, also after a save that failed half-way.
    reload();
    if (!ok)
        return {platform::ERROR_CANTWRITE, held.text};
    return {};
}

}  // namespace vardolin::service
