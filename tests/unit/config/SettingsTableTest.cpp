// The table of settings against the stored items: the edges of every range,
// read with the sign the range has, and what a save writes read back.
#include <gtest/gtest.h>

#include "config/SettingsTable.h"

using namespace vardolin;
using namespace vardolin::config;
using platform::RegData;
using platform::RegDword;
using platform::RegString;

namespace {
constexpr std::int64_t kDwordMax = 0xFFFFFFFFLL;
}  // namespace

// Each number row takes its edges and refuses one past them, read with the
// sign its range has; a flag is any number, a text any text without a NUL;
// what a save writes reads back as the same value.
TEST(SettingsTableTest, StoredItemsAreReadByTheirRows)
{
    for (const SettingRow& row : SettingsTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StoredSetting(row, RegData{platform::REG_BINARY, "\1\0\0\0"}), std::nullopt);
        EXPECT_EQ(StoredSetting(row, SettingData(row, row.byDefault)), row.byDefault);
        switch (row.type) {
        case SettingType::Number:
            for (const std::int64_t edge : {row.min, row.max})
                EXPECT_EQ(StoredSetting(row, SettingData(row, edge)), SettingValue(edge)) << edge;
            if (row.min >= 0 && row.max < kDwordMax) {
                EXPECT_EQ(StoredSetting(row, RegDword(std::uint32_t(row.max + 1))), std::nullopt);
                EXPECT_EQ(StoredSetting(row, RegDword(0xFFFFFFFF)), std::nullopt);  // -1 read as signed
            }
            EXPECT_EQ(StoredSetting(row, RegString("1")), std::nullopt);
            break;
        case SettingType::Flag:
            EXPECT_EQ(StoredSetting(row, RegDword(7)), SettingValue(true));
            EXPECT_EQ(SettingData(row, true), RegDword(1));
            EXPECT_EQ(StoredSetting(row, RegString("1")), std::nullopt);
            break;
        case SettingType::Text:
            EXPECT_EQ(StoredSetting(row, RegData{platform::REG_EXPAND_SZ, "$HOME/x"}), SettingValue("$HOME/x"));
            EXPECT_EQ(StoredSetting(row, RegString(std::string("/a\0b", 4))), std::nullopt);
            EXPECT_EQ(StoredSetting(row, RegDword(1)), std::nullopt);
            break;
        }
    }
    // Colours take the whole DWORD, LogPurge reads it signed.
    EXPECT_EQ(StoredSetting(*SettingNamed("ColorBarat"), RegDword(0xFFFFFFFF)), SettingValue(kDwordMax));
    const SettingRow* purge = SettingNamed("LogPurge");
    ASSERT_NE(purge, nullptr);
    EXPECT_EQ(StoredSetting(*purge, RegDword(0xFFFFFFFF)), SettingValue(std::int64_t(-1)));
    EXPECT_EQ(SettingNamed("Robinson"), nullptr);
}
