#include "config/SettingsTable.h"

#include <type_traits>

namespace vardolin::config {

namespace {

template <class T>
SettingValue Widened(const T& v)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
        return SettingValue(v);
    else
        return SettingValue(std::int64_t(v));
}

template <auto Member>
SettingValue Get(const ProgramSettings& s)
{
    return Widened(s.*Member);
}

template <auto Member>
void Set(ProgramSettings& s, const SettingValue& v)
{
    using T = std::remove_cvref_t<decltype(s.*Member)>;
    if constexpr (std::is_same_v<T, bool>)
        s.*Member = std::get<bool>(v);
    else if constexpr (std::is_same_v<T, std::string>)
        s.*Member = std::get<std::string>(v);
    else
        s.*Member = T(std::get<std::int64_t>(v));
}

template <auto Member>
SettingRow Row(const char* name, SettingType type, std::int64_t min, std::int64_t max, SettingKept kept,
               SettingChange change)
{
    return SettingRow{name,   type,  min,          max,          kept,
                      change, false, &Get<Member>, &Set<Member>, Get<Member>(ProgramSettings{})};
}

template <auto Member>
SettingRow Number(const char* name, std::int64_t min, std::int64_t max, SettingKept kept = SettingKept::Always,
                  SettingChange change = SettingChange::AnyFullClient)
{
    return Row<Member>(name, SettingType::Number, min, max, kept, change);
}

template <auto Member>
SettingRow Flag(const char* name, SettingKept kept = SettingKept::Always,
                SettingChange change = SettingChange::AnyFullClient)
{
    return Row<Member>(name, SettingType::Flag, 0, 1, kept, change);
}

template <auto Member>
SettingRow Text(const char* name, SettingKept kept = SettingKept::Always,
                SettingChange change = SettingChange::AnyFullClient)
{
    return Row<Member>(name, SettingType::Text, 0, 0, kept, change);
}

constexpr std::int64_t kInt32Min = -0x80000000LL;
constexpr std::int64_t kInt32Max = 0x7FFFFFFF;
constexpr std::int64_t kDwordMax = 0xFFFFFFFFLL;

std::vector<SettingRow> MakeTable()
{
    using K = SettingKept;
    using C = SettingChange;
    using S = ProgramSettings;
    SettingRow serviceGroup = Text<&S::ServiceGroup>("ServiceGroup", K::ByAdministrator, C::RootOnly);
    serviceGroup.emptyKeepsDefault = true;
    return {
        Number<&S::UserLanguage>("UserLanguage", 0, kInt32Max),
        // Where root creates files: root's alone.
        Text<&S::LogPath>("LogPath", K::Always, C::RootOnly),
        Number<&S::LogLevel>("LogLevel", 0, 31),
        Number<&S::LogPurge>("LogPurge", kInt32Min, kInt32Max),
        // ReadTimer * 1000 stays a signed 32-bit number.
        Number<&S::ReadTimer>("ReadTimer", 0, kMaxReadTimer),
        Number<&S::FriendColour>("ColorBarat", 0, kDwordMax),
        Number<&S::EnemyColour>("ColorEllenseg", 0, kDwordMax),
        Number<&S::ColorText>("ColorText", 0, kDwordMax),
        Number<&S::ColorSelect>("ColorSelect", 0, kDwordMax),
        Text<&S::FriendArrivalSound>("SoundIBarat"),
        Text<&S::FriendDepartureSound>("SoundOBarat"),
        Text<&S::EnemyArrivalSound>("SoundIEllenseg"),
        Text<&S::EnemyDepartureSound>("SoundOEllenseg"),
        Flag<&S::ResolveHost>("ResolveHost"),
        Flag<&S::WatchTcpIp>("WatchTcpIp"),
        Flag<&S::SmartTcpIp>("SmartTcpIp"),
        Flag<&S::IncomingTcpIp>("IncomingTcpIp", K::UnlessDefault),
        Flag<&S::Notify>("Notify", K::UnlessDefault),
        Flag<&S::NotifyEvery>("NotifyEvery", K::UnlessDefault),
        Flag<&S::TrayIcon>("TrayIcon", K::UnlessDefault),
        Flag<&S::AutoStart>("AutoStart", K::AutostartEntry),
        // Who gets full access, and what the administrator keeps: root's
        // alone. Whether the metrics carry user names is no request's at all.
        serviceGroup,
        Number<&S::HistoryDays>("HistoryDays", 0, kInt32Max, K::ByAdministrator, C::RootOnly),
        Number<&S::MetricsUserLimit>("MetricsUserLimit", 0, kMaxMetricsUserLimit, K::ByAdministrator, C::RootOnly),
        Flag<&S::MetricsUserSeries>("MetricsUserSeries", K::ByAdministrator, C::NoRequest),
    };
}

}  // namespace

const std::vector<SettingRow>& SettingsTable()
{
    static const std::vector<SettingRow> table = MakeTable();
    return table;
}

const SettingRow* SettingNamed(const std::string& name)
{
    for (const SettingRow& row : SettingsTable())
        if (name == row.name)
            return &row;
    return nullptr;
}

bool SettingInRange(const SettingRow& row, std::int64_t value) { return value >= row.min && value <= row.max; }

std::optional<SettingValue> StoredSetting(const SettingRow& row, const platform::RegData& data)
{
    switch (row.type) {
    case SettingType::Number: {
        const auto v = platform::RegDwordValue(data);
        if (!v)
            return std::nullopt;
        const std::int64_t n = row.min < 0 ? std::int64_t(std::int32_t(*v)) : std::int64_t(*v);
        if (!SettingInRange(row, n))
            return std::nullopt;
        return SettingValue(n);
    }
    case SettingType::Flag: {
        const auto v = platform::RegDwordValue(data);
        if (!v)
            return std::nullopt;
        return SettingValue(*v != 0);
    }
    case SettingType::Text:
        if ((data.type != platform::REG_SZ && data.type != platform::REG_EXPAND_SZ) || !TextValueValid(data.bytes))
            return std::nullopt;
        return SettingValue(data.bytes);
    }
    return std::nullopt;
}

platform::RegData SettingData(const SettingRow& row, const SettingValue& value)
{
    switch (row.type) {
    case SettingType::Number: return platform::RegDword(std::uint32_t(std::get<std::int64_t>(value)));
    case SettingType::Flag: return platform::RegDword(std::get<bool>(value) ? 1 : 0);
    case SettingType::Text: break;
    }
    return platform::RegString(std::get<std::string>(value));
}

}  // namespace vardolin::config
