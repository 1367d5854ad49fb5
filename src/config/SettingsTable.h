#pragma once
// Every single stored setting in one table: its stored name, type, range,
// the ProgramSettings member it fills, its default, when a save writes it and who
// may change it through the service. Loading, saving, the service's
// settings-save checks and the documents' lists of values all walk it. The
// exception list and the port table are lists, not values, and keep their
// own code; so do the older names a load still reads (Language,
// LogEnabled) and MediaPath, which no save writes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/Settings.h"
#include "platform/Registry.h"

namespace vardolin::config {

// A setting's value as the table carries it: numbers widened, so that a
// 32-bit value of either sign fits.
using SettingValue = std::variant<std::int64_t, bool, std::string>;

enum class SettingType : std::uint8_t {
    Number,  // REG_DWORD within the row's range
    Flag,    // REG_DWORD; any non-zero value is on, a save writes 1
    Text,    // REG_SZ (REG_EXPAND_SZ read unexpanded) without a NUL
};

// Where and when a save writes the value.
enum class SettingKept : std::uint8_t {
    Always,
    // Only while away from its default, deleted at it: values the first
    // versions never wrote, which stay out of a file that does not need them.
    UnlessDefault,
    // The administrator's: a save writes it only when it differs from what
    // the store gives (root changed it through the service).
    ByAdministrator,
    // The autostart entry, not a value of the settings key.
    AutostartEntry,
};

// Who may change the value through the service's settings-save request.
enum class SettingChange : std::uint8_t {
    AnyFullClient,
    RootOnly,   // a member may send it only unchanged
    NoRequest,  // no request may name it
};

struct SettingRow {
    const char* name;  // the stored name
    SettingType type;
    // Number only: the accepted range, of the stored DWORD read as unsigned
    // when min is not negative, else as signed.
    std::int64_t min = 0;
    std::int64_t max = 0;
    SettingKept kept = SettingKept::Always;
    SettingChange change = SettingChange::AnyFullClient;
    // Text only: an empty stored text keeps the default, quietly.
    bool emptyKeepsDefault = false;
    SettingValue (*get)(const ProgramSettings&) = nullptr;
    void (*set)(ProgramSettings&, const SettingValue&) = nullptr;
    SettingValue byDefault;  // the member's value in a fresh ProgramSettings
};

// The rows in the order a load reads and a save writes them.
const std::vector<SettingRow>& SettingsTable();
// The row of that stored name; null when no setting has it.
const SettingRow* SettingNamed(const std::string& name);

// Whether a number is within a Number row's range.
bool SettingInRange(const SettingRow& row, std::int64_t value);
// The value a stored item gives the row; nothing when the program never
// writes such an item (wrong type, out of range, a text with a NUL).
std::optional<SettingValue> StoredSetting(const SettingRow& row, const platform::RegData& data);
// The item a save stores for the value.
platform::RegData SettingData(const SettingRow& row, const SettingValue& value);

}  // namespace vardolin::config
