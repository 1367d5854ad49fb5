#include <gtest/gtest.h>

#include "platform/linux/Autostart.h"
#include "platform/linux/RegFile.h"

using namespace vardolin::platform;
using namespace vardolin::platform::regfile;

namespace {
const RegData* ValueOf(Hive& h, const std::string& key, const std::string& name)
{
    Key* k = h.Find(key);
    if (!k)
        return nullptr;
    auto* v = FindValue(*k, name);
    return v ? &v->data : nullptr;
}
}  // namespace

TEST(RegFile, ReadsWhatRegeditWrites)
{
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
        "\"LogPath\"=\"C:\\\\Logs\\\\ \\\"quoted\\\"\"\r\n"
        "\"ReadTimer\"=dword:0000001f\r\n"
        "@=\"default\"\r\n"
        "\"Expand\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=-\r\n"
        "[-HKEY_LOCAL_MACHINE\\SoftWare\\Old]\r\n"
        "\"Ignored\"=dword:1\r\n"
        "[HKEY_CURRENT_USER\\Other]\r\n"
        "\"Multi\"=hex(7):61,00,00,00,00,00\r\n";
    Hive h;
    ASSERT_EQ(Parse(text, h), std::nullopt);
    const std::string key = "hkey_local_machine\\software\\VARDOLIN";  // keys compare without case
    EXPECT_EQ(ValueOf(h, key, "LogPath")->bytes, "C:\\Logs\\ \"quoted\"");
    EXPECT_EQ(RegDwordValue(*ValueOf(h, key, "readtimer")), 31u);
    EXPECT_EQ(ValueOf(h, key, "")->bytes, "default");
    EXPECT_EQ(*ValueOf(h, key, "Expand"), (RegData{REG_EXPAND_SZ, "%TMP%"}));
    EXPECT_EQ(*ValueOf(h, key, "Blob"), (RegData{REG_BINARY, std::string("\x01\x02\xff", 3)}));
    EXPECT_EQ(ValueOf(h, key, "Gone"), nullptr);
    EXPECT_EQ(h.Find("HKEY_LOCAL_MACHINE\\SoftWare\\Old"), nullptr);
    EXPECT_EQ(ValueOf(h, "HKEY_CURRENT_USER\\Other", "Multi")->type, REG_MULTI_SZ);
    EXPECT_TRUE(h.Exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));  // a key above one that exists
    EXPECT_FALSE(h.Exists("HKEY_LOCAL_MACHINE\\SoftWare\\Vardol"));
}

TEST(RegFile, WritesTheExportSyntaxAndReadsItBack)
{
    Hive h;
    Key& k = h.FindOrAdd("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin");
    k.values = {{"UserLanguage", RegDword(1038)},
                {"LogPath", RegString("/var/log/\"v\"\\")},
                {"Note", RegString("two\nlines")},
                {"Expand", RegData{REG_EXPAND_SZ, "ő"}},
                {"", RegString("x")},
                {"Big", RegData{REG_BINARY, std::string(40, '\xAB')}},
                {"Odd", RegData{0x0b, std::string(8, '\0')}}};
    const std::string text = Format(h);
    EXPECT_EQ(text.substr(0, text.find("\"Note\"")),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n"
              "\"UserLanguage\"=dword:0000040e\n"
              "\"LogPath\"=\"/var/log/\\\"v\\\"\\\\\"\n");
    EXPECT_NE(text.find("\"Expand\"=hex(2):51,01,00,00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Odd\"=hex(b):00,"), std::string::npos) << text;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    Hive back;
    ASSERT_EQ(Parse(text, back), std::nullopt) << text;
    ASSERT_EQ(back.keys.size(), 1u);
    EXPECT_EQ(back.keys[0].path, k.path);
    ASSERT_EQ(back.keys[0].values.size(), k.values.size());
    for (std::size_t i = 0; i < k.values.size(); ++i) {
        EXPECT_EQ(back.keys[0].values[i].name, k.values[i].name);
        EXPECT_EQ(back.keys[0].values[i].data, k.values[i].data) << k.values[i].name;
    }
}

// Texts with a line break are written as hex(1), UTF-16: bytes that are not
// UTF-8 (a name from the network in another encoding) must survive the save
// and the next load byte for byte, and emoji must keep their surrogate pair.
TEST(RegFile, TextOfAnyBytesSurvivesTheUtf16Form)
{
    const std::string cases[] = {
        std::string("x\x17\0\xE9\0", 5),    // lone Latin-1 byte beside controls
        "a\nb\xC3",                          // cut-off sequence at the end
        "\xED\xB2\x80\n",                    // UTF-8 of a surrogate is not UTF-8
        "line\r\n\xF0\x9F\x98\x80 \xC2\xBB",  // valid four-byte and two-byte characters
    };
    for (const std::string& text : cases) {
        Hive h;
        h.FindOrAdd("HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin").values = {{"RobList0", RegString(text)},
                                                                         {"Expand", RegData{REG_EXPAND_SZ, text}}};
        const std::string saved = Format(h);
        Hive back;
        ASSERT_EQ(Parse(saved, back), std::nullopt) << saved;
        EXPECT_EQ(back.keys.at(0).values.at(0).data, RegString(text)) << saved;
        EXPECT_EQ(back.keys.at(0).values.at(1).data.bytes, text) << saved;
        EXPECT_EQ(Format(back), saved);
    }
    // A lone surrogate that regedit could have written is not an escaped byte.
    Hive h;
    ASSERT_EQ(Parse("Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex(1):41,00,01,d8,42,00,00,00\n", h),
              std::nullopt);
    EXPECT_EQ(h.keys.at(0).values.at(0).data.bytes, "A\xEF\xBF\xBD" "B");
}

TEST(RegFile, ErrorsNameTheLine)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n";
    const std::pair<std::string, int> cases[] = {
        {"REGEDIT4\n", 1},
        {"\n\nhello\n", 3},
        {"Windows Registry Editor Version 5.00\n\"A\"=dword:1\n", 2},
        {head + "\"A\"=dword:123456789\n", 4},
        {head + "\"A\"=dword:xyz\n", 4},
        {head + "\"A\"=\"open\n", 4},
        {head + "\"A\"=\"x\" trailing\n", 4},
        {head + "\"A=\"x\"\n", 4},
        {head + "\"A\"=qword:1\n", 4},
        {head + "\"A\"\n", 4},
        {head + "\"A\"=hex(2):41\n", 4},
        {head + "\"A\"=hex:1g\n", 4},
        {head + "\"A\"=hex:01,\\", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Broken\n", 4},
        {head + "\"ok\"=dword:1\n[]\n", 5},
        {head + "junk\n", 4},
    };
    for (const auto& [text, line] : cases) {
        Hive h;
        auto err = Parse(text, h);
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_EQ(err->line, line) << text;
        EXPECT_FALSE(err->reason.empty());
    }
    Hive empty;
    EXPECT_EQ(Parse("", empty), std::nullopt);
    EXPECT_EQ(Parse("\n  \n", empty), std::nullopt);
}

TEST(Autostart, ExecQuotesThePathAsDesktopEntriesRequire)
{
    using namespace vardolin::platform::autostart;
    EXPECT_EQ(DesktopEntry("Vardolin", "/opt/vardolin/bin/vardolin"),
              "[Desktop Entry]\nType=Application\nName=Vardolin\nExec=/opt/vardolin/bin/vardolin\n");
    EXPECT_NE(DesktopEntry("Vardolin", "/opt/My Apps/vardolin").find("Exec=\"/opt/My Apps/vardolin\"\n"),
              std::string::npos);
    EXPECT_NE(DesktopEntry("Vardolin", "/opt/100%/v").find("Exec=/opt/100%%/v\n"), std::string::npos);
    // In quotes a backslash is escaped for the argument and again for the string value.
    EXPECT_NE(DesktopEntry("Vardolin", "/opt/a\\b").find("Exec=\"/opt/a\\\\\\\\b\"\n"), std::string::npos);
    for (const char* path : {"/usr/bin/vardolin", "/opt/My Apps/vardolin", "/opt/x\"y$z`w\\v/vardolin",
                             "/opt/100% sure/vardolin", "/opt/árvíztűrő/vardolin", "/opt/tab\there/v"})
        EXPECT_EQ(ExecProgram(DesktopEntry("Vardolin", path)), std::optional<std::string>(path)) << path;
    EXPECT_EQ(ExecProgram("[Desktop Entry]\nName=x\n"), std::nullopt);
    EXPECT_EQ(ExecProgram("[Other]\nExec=/bin/false\n[Desktop Entry]\nExec = /bin/true --flag\n"),
              std::optional<std::string>("/bin/true"));
}
