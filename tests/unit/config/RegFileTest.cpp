#include <gtest/gtest.h>

#include <QtCore/QString>

#include <random>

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

// UTF-8 text as regedit writes it: UTF-16LE after a byte-order mark.
std::string Utf16File(const std::string& utf8)
{
    std::string out = "\xFF\xFE";
    for (char16_t u : QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU16String()) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

std::string Utf8Of(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }
}  // namespace

TEST(RegFile, ReadsWhatRegeditWrites)
{
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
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
    Store store;
    ASSERT_EQ(Parse(text, store), std::nullopt);
    EXPECT_TRUE(store.Exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));  // a key above one that exists
    EXPECT_FALSE(store.Exists("HKEY_LOCAL_MACHINE\\SoftWare\\Vardol"));
    EXPECT_EQ(Format(store), Format(h));
}

// The store's indexes stand in for comparing each name without case: the
// key of two names must be equal exactly when the comparison says they are
// the same, for every character and its other cases, beyond the BMP too.
TEST(RegFile, NameKeysAreEqualExactlyForTheSameNames)
{
    int checked = 0;
    for (char32_t c = 1; c < 0x20000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string a = Utf8Of(c);
        for (char32_t d : {QChar::toUpper(c), QChar::toLower(c), QChar::toTitleCase(c), QChar::toCaseFolded(c)}) {
            if (d == c)
                continue;
            const std::string b = Utf8Of(d);
            ASSERT_EQ(NameKey(a) == NameKey(b), SameName(a, b)) << std::hex << unsigned(c) << " " << unsigned(d);
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000);
    const std::pair<std::string, std::string> pairs[] = {
        {"RobList1", "ROBLIST1"},
        {"k", "\xE2\x84\xAA"},             // the Kelvin sign folds to k
        {"s", "\xC5\xBF"},                 // so does the long s to s
        {"\xC3\x9F", "ss"},                // but sharp s is one letter, not two
        {"\xFF", "\xFE"},                  // bytes that are not UTF-8 compare as U+FFFD
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},  // a surrogate written as UTF-8
        {"Vardolin\\Robinson", "VARDOLIN\\robinson"},
        {"a", "a "},
        {"", "x"},
    };
    for (const auto& [a, b] : pairs)
        EXPECT_EQ(NameKey(a) == NameKey(b), SameName(a, b)) << a << " / " << b;
}

// The indexed store against the plain lists it replaces, through a long
// random run of adds, replacements and removals of names that differ only
// in case: the same values, in the same order, and the same keys above keys.
TEST(RegFile, TheStoreBehavesAsThePlainListsDo)
{
    const std::string names[] = {
        "RobList0",     "roblist0", "ROBLIST1", "RobList1", "\xC3\x81", "\xC3\xA1", "S",  "\xC5\xBF", "k",
        "\xE2\x84\xAA", "",         "x",        "y",        "z",        "w",        "v",  "u",        "t",
        "LogPath",      "logpath",  "n0",       "n1",       "n2",       "n3",       "n4", "n5",       "n6",
        "n7",           "n8",       "n9"};
    const std::string paths[] = {"HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin",
                                 "hkey_local_machine\\software\\vardolin",
                                 "HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson",
                                 "A\\\\B",
                                 "\\lead",
                                 "\xC3\x81rv\xC3\xADz\\T\xC5\xB1r\xC5\x91"};
    std::mt19937 rng(9);
    Store store;
    Hive plain;
    for (int op = 0; op < 20000; ++op) {
        const std::string& path = paths[rng() % std::size(paths)];
        const std::string& name = names[rng() % std::size(names)];
        Key& k = plain.FindOrAdd(path);
        ValueTable& t = store.FindOrAdd(path);
        if (rng() % 5 < 2) {
            bool erased = false;
            for (auto it = k.values.begin(); it != k.values.end(); ++it)
                if (SameName(it->name, name)) {
                    k.values.erase(it);
                    erased = true;
                    break;
                }
            ASSERT_EQ(t.Erase(name), erased) << op;
        } else {
            const RegData data = RegDword(std::uint32_t(op));
            if (Value* v = FindValue(k, name))
                v->data = data;
            else
                k.values.push_back({name, data});
            t.Set(name, data);
        }
        const std::string& probe = names[rng() % std::size(names)];
        const Value* inPlain = FindValue(k, probe);
        const Value* inStore = t.Find(probe);
        ASSERT_EQ(inStore == nullptr, inPlain == nullptr) << op;
        if (inStore) {
            ASSERT_EQ(inStore->name, inPlain->name) << op;
            ASSERT_EQ(inStore->data, inPlain->data) << op;
        }
        ASSERT_EQ(t.Count(), k.values.size()) << op;
    }
    EXPECT_EQ(Format(store), Format(plain));
    for (const auto& path : paths)
        for (std::size_t cut = 0; cut <= path.size(); ++cut) {
            const std::string part = path.substr(0, cut);
            const QString above = QString::fromStdString(part) + QLatin1Char('\\');
            bool exists = false;
            for (const auto& k : plain.keys)
                exists = exists || SameName(k.path, part) ||
                         QString::fromStdString(k.path).startsWith(above, Qt::CaseInsensitive);
            EXPECT_EQ(store.Exists(part), exists) << part;
        }
}

TEST(RegFile, ReadsTheUtf16FileRegeditWritesAndSavesUtf8)
{
    const std::string utf8 = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\r\n"
                             "\"RobList0\"=\"\\\"KOV\xC3\x81\x43S \xC3\x89VA\\\",10.0.0.1\"\r\n"
                             "\"RobList1\"=\"PC\xF0\x9F\x98\x80,\"\r\n"  // beyond the BMP: a surrogate pair in the file
                             "\"Expand\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n";
    Hive fromUtf8, fromUtf16;
    ASSERT_EQ(Parse(utf8, fromUtf8), std::nullopt);
    ASSERT_EQ(Parse(Utf16File(utf8), fromUtf16), std::nullopt);
    EXPECT_EQ(ValueOf(fromUtf16, "HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson", "RobList1")->bytes,
              "PC\xF0\x9F\x98\x80,");
    const std::string saved = Format(fromUtf16);
    EXPECT_EQ(saved, Format(fromUtf8));
    EXPECT_EQ(saved.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);  // UTF-8, no mark
    Hive empty;
    EXPECT_EQ(Parse("\xFF\xFE", empty), std::nullopt);
    EXPECT_TRUE(empty.keys.empty());
}

TEST(RegFile, MalformedUtf16IsRefusedAtItsLine)
{
    const std::string head = Utf16File("Windows Registry Editor Version 5.00\r\n[K]\r\n");  // lines 1 and 2
    const std::string a("A\0", 2);
    const std::pair<std::string, int> cases[] = {
        {head + a + "\x22", 3},                          // cut in the middle of a unit
        {head + a + std::string("\x00\xD8", 2) + a, 3},  // high half without its low half
        {head + std::string("\x00\xDC", 2), 3},          // low half alone
        {head + a + std::string("\x00\xD8", 2), 3},      // high half at the very end
        {head + std::string("\x3D\xD8\x3D\xD8", 4), 3},  // two high halves
        {"\xFF\xFE" + std::string("W\0\x00\xD8", 4), 1},
    };
    for (const auto& [bytes, line] : cases) {
        Hive h;
        const auto err = Parse(bytes, h);
        ASSERT_TRUE(err.has_value()) << line;
        EXPECT_EQ(err->line, line);
        EXPECT_TRUE(err->fault == RegFault::LoneSurrogate || err->fault == RegFault::OddUtf16Length) << int(err->fault);
    }
}

// The file keeps what it holds, so a save loses nothing; the settings are
// the ones to refuse such a text.
TEST(RegFile, ANulInsideATextIsReadWhole)
{
    const std::string text = std::string("Windows Registry Editor Version 5.00\n[K]\n\"Raw\"=\"a\0b\"\n", 53) +
                             "\"Hex\"=hex(1):61,00,00,00,62,00,00,00\n";
    Hive h;
    ASSERT_EQ(Parse(text, h), std::nullopt);
    EXPECT_EQ(ValueOf(h, "K", "Raw")->bytes, std::string("a\0b", 3));
    EXPECT_EQ(ValueOf(h, "K", "Hex")->bytes, std::string("a\0b", 3));
    Hive back;
    ASSERT_EQ(Parse(Format(h), back), std::nullopt);
    EXPECT_EQ(ValueOf(back, "K", "Raw")->bytes, std::string("a\0b", 3));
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
    EXPECT_EQ(text.substr(0, text.find("\"Note\"")), "Windows Registry Editor Version 5.00\n"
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
        std::string("x\x17\0\xE9\0", 5),  // lone Latin-1 byte beside controls
        "a\nb\xC3",                       // cut-off sequence at the end
        "\xED\xB2\x80\n",                 // UTF-8 of a surrogate is not UTF-8
        "line\r\n\xF0\x9F\x98\x80 »",     // valid four-byte and two-byte characters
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
    EXPECT_EQ(h.keys.at(0).values.at(0).data.bytes, "A\xEF\xBF\xBD"
                                                    "B");
}

TEST(RegFile, ErrorsNameTheLine)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n";
    const std::tuple<std::string, int, RegFault> cases[] = {
        {"REGEDIT4\n", 1, RegFault::NotRegedit5},
        {"\n\nhello\n", 3, RegFault::NotRegedit5},
        {"Windows Registry Editor Version 5.00\n\"A\"=dword:1\n", 2, RegFault::ValueOutsideKey},
        {head + "\"A\"=dword:123456789\n", 4, RegFault::BadDword},
        {head + "\"A\"=dword:xyz\n", 4, RegFault::BadDword},
        {head + "\"A\"=\"open\n", 4, RegFault::TextWithoutQuote},
        {head + "\"A\"=\"x\" trailing\n", 4, RegFault::AfterClosingQuote},
        {head + "\"A=\"x\"\n", 4, RegFault::EqualsMissing},
        {head + "\"A\"=qword:1\n", 4, RegFault::UnknownType},
        {head + "\"A\"\n", 4, RegFault::EqualsMissing},
        {head + "\"A\"=hex(2):41\n", 4, RegFault::OddTextLength},
        {head + "\"A\"=hex:1g\n", 4, RegFault::BadHexByte},
        {head + "\"A\"=hex:01,\\", 4, RegFault::ContinuedAtEnd},
        {head + "[HKEY_LOCAL_MACHINE\\Broken\n", 4, RegFault::KeyWithoutBracket},
        {head + "\"ok\"=dword:1\n[]\n", 5, RegFault::EmptyKeyName},
        {head + "junk\n", 4, RegFault::NotKeyOrValue},
    };
    for (const auto& [text, line, fault] : cases) {
        Hive h;
        auto err = Parse(text, h);
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_EQ(err->line, line) << text;
        EXPECT_EQ(err->fault, fault) << text;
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
