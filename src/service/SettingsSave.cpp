/*
 * Carries a settings save from JSON to the stored tables and back again. On the sending side
 * SettingsValuesOf collects values and PutSettingsValues writes them into a request; on the
 * receiving side ParseSettingsValues checks that request and SaveSettingsValues stores the result.
 * The rows of config::SettingsTable decide which names may pass, of what type, and whose change
 * they are, so both sides follow one table. SaveSettingsValues works on the process-wide settings,
 * exception table and port table, and expects values that have already been parsed, since it
 * checks rights but not types or ranges.
 */
#include "service/SettingsSave.h"

#include <nlohmann/json.hpp>

#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/SettingsTable.h"
#include "platform/Dialogs.h"
#include "platform/Win32Errors.h"

namespace vardolin::service {

using json = nlohmann::json;
using config::ProgramSettings;

namespace {

using config::SettingChange;
using config::SettingRow;
using config::SettingType;

// The row of a value a request may name; null for any other name. The
// history and events places are no settings at all: they are the service's
// own command line and environment, which no request reaches.
const SettingRow* RequestRow(const std::string& name)
{
    // An unknown name and a NoRequest row both come back as null, so a caller cannot tell them
    // apart and treats them alike.
    const SettingRow* row = config::SettingNamed(name);
    return row != nullptr && row->change != SettingChange::NoRequest ? row : nullptr;
}

// The type is tested first because get_ref throws on a value that is not a string. The length
// counts bytes, not characters.
bool TextOk(const json& v)
{
    if (!v.is_string())
        return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.size() <= kMaxSettingText && config::TextValueValid(s);
}

// Rows of exactly `columns` texts.
std::variant<std::vector<config::TextTable::Row>, std::string> RowsOf(const json& v, const char* what,
                                                                      std::size_t columns)
{
    // Built before any check because every failure below returns this same text, whichever row or
    // cell was wrong.
    const std::string shape = std::string("\"") + what + "\" is a list of at most " + std::to_string(kMaxSaveRows) +
                              " rows of " + std::to_string(columns) + " texts without NUL, each at most " +
                              std::to_string(kMaxSettingText) + " bytes";
    // is_array has to be asked as well as size, since a JSON object has a size too and would pass
    // the count alone. An empty array is accepted and gives an empty list.
    if (!v.is_array() || v.size() > kMaxSaveRows)
        return shape;
    std::vector<config::TextTable::Row> rows;
    for (const json& r : v) {
        if (!r.is_array() || r.size() != columns)
            return shape;
        config::TextTable::Row row;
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

// False for a name no request may use as well as for one any full-access client may change, so it
// does not show that a name may be saved.
bool RootOnlySetting(const std::string& name)
{
    const SettingRow* row = RequestRow(name);
    return row != nullptr && row->change == SettingChange::RootOnly;
}

// Stops at the first wrong value and returns its reason in place of the values, so a caller gets
// either a wholly checked request or none of it. At least one of the three members must be there,
// but it may be empty.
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
            const SettingRow* row = RequestRow(name);
            if (row == nullptr)
                return "no setting named \"" + name + "\" may be saved";
            switch (row->type) {
            case SettingType::Number: {
                // A number written with a fraction, such as 5.0, is held as floating point and
                // refused here, even though its value is whole.
                if (!v.is_number_integer())
                    return "\"" + name + "\" is a whole number";
                // The library holds large positive numbers as unsigned. 9223372036854775808 is one
                // above INT64_MAX and would turn negative when read as int64_t, so it is refused
                // before the range check could see the wrong value.
                const bool fits = !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX));
                if (!fits || !config::SettingInRange(*row, v.get<std::int64_t>()))
                    return "\"" + name + "\" is out of its range";
                out.settings.emplace_back(name, v.get<std::int64_t>());
                break;
            }
            case SettingType::Flag:
                if (!v.is_boolean())
                    return "\"" + name + "\" is true or false";
                out.settings.emplace_back(name, v.get<bool>());
                break;
            case SettingType::Text:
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
        // The optional is now set even if the list has no rows: "exceptions": [] means an empty
        // list, while a missing member leaves the list alone.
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

// Leaves out what is absent, so values with nothing in them add no member, and ParseSettingsValues
// would refuse such a request. The two tables go by presence: an empty one is still sent as [].
void PutSettingsValues(const SettingsValues& values, json& request)
{
    if (!values.settings.empty()) {
        json s = json::object();
        // The visit stores the held alternative as its own JSON type, which is what the type
        // switch in ParseSettingsValues looks for.
        for (const auto& [name, v] : values.settings)
            std::visit([&s, &name = name](const auto& x) { s[name] = x; }, v);
        request["settings"] = std::move(s);
    }
    if (values.exceptions)
        request["exceptions"] = *values.exceptions;
    if (values.ports)
        request["ports"] = *values.ports;
}

SettingsValues SettingsValuesOf(const ProgramSettings& s, bool withRootOnly)
{
    SettingsValues out;
    for (const SettingRow& row : config::SettingsTable()) {
        // The administrator's values are never the window's to send; of the
        // root-only ones it sends only those a save writes, when asked.
        if (row.change == SettingChange::NoRequest || row.kept == config::SettingKept::ByAdministrator ||
            (row.change == SettingChange::RootOnly && !withRootOnly))
            continue;
        out.settings.emplace_back(row.name, row.get(s));
    }
    return out;
}

// Naming a root-only value is no offence by itself; only a different value counts. If the service
// runs with LogPath "/a", a request with "/a" yields "" and one with "/b" yields "LogPath".
std::string ChangedRootOnly(const SettingsValues& values, const ProgramSettings& running)
{
    for (const auto& [name, v] : values.settings) {
        const SettingRow* row = RequestRow(name);
        if (row != nullptr && row->change == SettingChange::RootOnly && row->get(running) != v)
            return name;
    }
    return {};
}

// Names without a row that a request may use are skipped silently, and settings not named in the
// values stay as they are in `into`.
void ApplySettingsValues(const SettingsValues& values, ProgramSettings& into)
{
    for (const auto& [name, v] : values.settings)
        if (const SettingRow* row = RequestRow(name))
            row->set(into, v);
}

namespace {
// What the saves would tell a user at a screen, kept for the answer.
class HeldMessages final : public platform::Dialogs {
public:
    std::string text;
    // Returns at once without waiting for anyone. Messages are joined by a newline with none at
    // the end, so "a" then "b" gives "a\nb"; the second argument is dropped.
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
    // Must come before ApplySettingsValues: afterwards the running settings would equal the
    // request and no change would be found. Uid 0 skips the comparison.
    if (peer != 0) {
        if (const std::string name = ChangedRootOnly(values, config::Settings()); !name.empty())
            return {platform::ERROR_ACCESS_DENIED, name + " is root's to change"};
    }
    HeldMessages held;
    bool ok = true;
    {
        // `quiet` ends with this block, before reload() runs, while `held` is declared outside it
        // because its text is read for the answer.
        platform::ScopedInstall<platform::Dialogs> quiet(held);
        ApplySettingsValues(values, config::Settings());
        if (values.exceptions)
            config::ExceptionTable().Assign(*values.exceptions);
        // SaveSettings writes the exception list as well, so the list is written alone only when
        // no setting came with it. It must be assigned before this point, or the old one would be
        // stored.
        if (!values.settings.empty())
            ok = config::SaveSettings();  // the exception list and the autostart entry too
        else if (values.exceptions)
            ok = config::SaveExceptionEntries();
        if (values.ports) {
            config::PortTable().Assign(*values.ports);
            // The write stands left of && so that it runs even when the save above failed; the
            // other way round, the port table would be skipped. An earlier failure still keeps ok
            // false.
            ok = config::WritePortTable() && ok;
        }
    }
    // What is stored is what runs, also after a save that failed half-way.
    reload();
    if (!ok)
        return {platform::ERROR_CANTWRITE, held.text};
    return {};
}

}  // namespace vardolin::service
