// The lists of values in the manual page and the service's protocol
// document name exactly the settings table's values, with its ranges,
// defaults and who may change them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "config/SettingsTable.h"

using namespace vardolin;
using namespace vardolin::config;

namespace {

// A file that cannot be opened gives an empty string, not an error. The tests still fail then: no
// row is found in the manual page, and the protocol test stops at "no table of values".
std::string ReadDoc(const char* name)
{
    std::ifstream f(std::string(VARDOLIN_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Splits at line feeds alone, so a carriage return stays at the end of its line and would break
// the exact comparisons below. A final line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

constexpr std::int64_t kDwordMax = 0xFFFFFFFFLL;

// The row's upper bound picks the notation: a default of 255 prints as "0xFF" in a row that
// reaches 0xFFFFFFFF, and as "255" in any other. The hex form is upper case without padding, so
// the page has to spell it that way.
std::string Number(const SettingRow& row, std::int64_t v)
{
    if (row.max != kDwordMax)
        return std::to_string(v);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(v));
    return hex;
}

// The manual page's first line for a row.
std::string ManLine(const SettingRow& row)
{
    std::string line;
    // The range is decimal even where the default is hex: a row from 0 to 0xFFFFFFFF starts with
    // "number 0..4294967295, default 0x".
    switch (row.type) {
    case SettingType::Number: line = "number " + std::to_string(row.min) + ".." + std::to_string(row.max); break;
    case SettingType::Flag: line = "flag"; break;
    case SettingType::Text: line = "text"; break;
    }
    line += ", default ";
    // Has to come before the variant checks, or the table's fixed default would be printed for a
    // value that depends on the environment.
    if (std::string(row.name) == "UserLanguage")
        line += "from the locale";  // SetDefaults asks the locale
    else if (const auto* n = std::get_if<std::int64_t>(&row.byDefault))
        line += Number(row, *n);
    else if (const auto* b = std::get_if<bool>(&row.byDefault))
        line += *b ? "1" : "0";
    else
        line += std::get<std::string>(row.byDefault).empty() ? "empty" : std::get<std::string>(row.byDefault);
    // The suffixes come in a fixed order, and the page must keep it because the line is compared
    // whole, such as "flag, default 0; root-only; stored only when not at its default."
    if (row.change == SettingChange::RootOnly)
        line += "; root-only";
    if (row.kept == SettingKept::UnlessDefault)
        line += "; stored only when not at its default";
    if (row.kept == SettingKept::AutostartEntry)
        line += "; stored as the autostart entry";
    if (row.kept == SettingKept::ByAdministrator)
        line += "; the administrator's";
    if (row.change == SettingChange::NoRequest)
        line += "; no request changes it";
    return line + ".";
}

}  // namespace

// The manual page's SETTINGS section: one entry per value, its first line
// what the table says of it.
TEST(SettingsListsTest, TheManualPageListsExactlyTheTablesValues)
{
    const std::vector<std::string> lines = Lines(ReadDoc("vardolin.1"));
    std::set<std::string> listed;
    bool inSection = false;
    // An entry takes three lines: the .TP, the names, and the line compared with the table. Adding
    // 2 to i, rather than subtracting it from the size, keeps the bound right for an empty page.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0)
            inSection = lines[i] == ".SH SETTINGS";
        if (!inSection || lines[i] != ".TP")
            continue;
        // ".B Name" or ".BR A \", \" B ..."
        std::vector<std::string> names;
        std::istringstream entry(lines[i + 1]);
        std::string word;
        entry >> word;
        ASSERT_TRUE(word == ".B" || word == ".BR") << lines[i + 1];
        // Splitting at spaces turns the separator into two words, a quote with a comma and a lone
        // quote. Both are dropped, so A and B remain.
        while (entry >> word)
            if (word != "\"," && word != "\"")  // the ", " between names
                names.push_back(word);
        // Names that share an entry share its one line, so their rows must agree in type, range,
        // default and suffixes.
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const SettingRow* row = SettingNamed(name);
            ASSERT_NE(row, nullptr) << "the manual page names no such value";
            EXPECT_EQ(lines[i + 2], ManLine(*row));
            EXPECT_TRUE(listed.insert(name).second) << "listed twice";
        }
    }
    // The loop above catches names the table lacks; this one catches rows the page lacks.
    for (const SettingRow& row : SettingsTable())
        EXPECT_EQ(listed.count(row.name), 1u) << row.name << " is not in the manual page";
}

// The protocol document's table of the values a settings-save may name:
// exactly the table's request values, each number with its range, the
// root-only ones in the root-only line.
TEST(SettingsListsTest, TheProtocolDocumentListsExactlyTheRequestValues)
{
    const std::vector<std::string> lines = Lines(ReadDoc("service-protocol.md"));
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find("| Values | Type and range |") == std::string::npos)
        ++at;
    ASSERT_LT(at, lines.size()) << "no table of values";
    std::set<std::string> listed;
    const std::regex name("`([A-Za-z]+)`"), range("(-?[0-9]+)\\.\\.([0-9]+)");
    // Starts two lines down to pass the heading and the Markdown separator under it. The first
    // line without a pipe ends the table.
    for (std::size_t i = at + 2; i < lines.size() && lines[i].find('|') != std::string::npos; ++i) {
        const std::string& line = lines[i];
        const bool rootLine = line.find("root-only:") != std::string::npos;
        for (std::sregex_iterator m(line.begin(), line.end(), name), end; m != end; ++m) {
            const std::string n = (*m)[1];
            // The type column writes these two words in backticks as well, so the pattern for
            // names matches them.
            if (n == "true" || n == "false")
                continue;
            SCOPED_TRACE(n);
            const SettingRow* row = SettingNamed(n);
            ASSERT_NE(row, nullptr) << "the document names no such value";
            EXPECT_NE(row->change, SettingChange::NoRequest);
            EXPECT_EQ(rootLine, row->change == SettingChange::RootOnly);
            EXPECT_TRUE(listed.insert(n).second) << "listed twice";
            std::smatch r;
            // The search for a range starts behind this name, so a range that stands before it is
            // not taken. Several names followed by one range all get that range.
            const std::string after = line.substr(std::size_t(m->position() + m->length()));
            switch (row->type) {
            case SettingType::Number:
                ASSERT_TRUE(std::regex_search(after, r, range)) << line;
                EXPECT_EQ(r[1].str() + ".." + r[2].str(), std::to_string(row->min) + ".." + std::to_string(row->max));
                break;
            case SettingType::Flag: EXPECT_NE(line.find("`true` or `false`"), std::string::npos) << line; break;
            case SettingType::Text: EXPECT_TRUE(rootLine || line.find("a text") != std::string::npos) << line; break;
            }
        }
    }
    // A value that no request changes must be absent here, so its expected count is 0 and not 1.
    for (const SettingRow& row : SettingsTable())
        EXPECT_EQ(listed.count(row.name), row.change == SettingChange::NoRequest ? 0u : 1u) << row.name;
}
