// Names and paths that clients chose, in a crafted smbstatus answer read by
// the real parser and handed to the engine through the scripted server
// library: they are shown and matched as they came, and logged escaped, one
// line each, without touching anything else.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "../poll/PollWorld.h"
#include "engine/OpenFiles.h"
#include "engine/SessionKick.h"
#include "engine/Poller.h"
#include "fakes/FakeEventLog.h"
#include "log/LogFormat.h"
#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaStatus.h"
#include "res/MessageTable.h"
#include "ui/StringGridModel.h"

using namespace vardolin;
using namespace vardolin::polltest;
namespace samba = vardolin::platform::samba;

namespace {

// Shown raw, this reads "PC1.0.0.01".
const std::string kSpoof = "PC\u202e10.0.0.1";
const std::string kSpoofShown = "PC\\u202e10.0.0.1";
const std::string kNotUtf8 = "\xFF\xFE latin1 \xE9t\xE9 \xC3";  // placeholder bytes, spliced in raw

const std::vector<std::string>& HostileNames()
{
    static const std::vector<std::string> names = {
        "pc 7 \"q\" 'a' $(id) `id`; rm -rf ~ | & > < *",
        "line\nbreak",
        "\r\n040315_142301 Belépett  - /FORGED/admin",
        std::string("tab\tnul\0esc\x1b del\x7f end", sizeof "tab\tnul\0esc\x1b del\x7f end" - 1),
        "» 445»139",
        std::string(3000, 'W') + std::string(2000, '\n') + "\xC5\x90",
        "NOTUTF8",  // replaced by kNotUtf8's bytes in the answer
        kSpoof,
        "back\\slash \\x0a",
    };
    return names;
}

// The answer smbstatus --json would give with one session per name (the
// name as the NetBIOS name, "u" + name as the user) and one open file each,
// beside an ordinary client.
std::string CraftedAnswer()
{
    nlohmann::ordered_json j;
    j["timestamp"] = "2004-03-15T14:23:01.000000+00:00";
    j["sessions"] = nlohmann::ordered_json::object();
    j["open_files"] = nlohmann::ordered_json::object();
    nlohmann::ordered_json& sessions = j["sessions"];
    nlohmann::ordered_json& files = j["open_files"];
    std::vector<std::string> names = HostileNames();
    names.push_back("GOODPC");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string id = std::to_string(100 + i);
        nlohmann::ordered_json server = nlohmann::ordered_json::object();
        server["pid"] = std::to_string(5000 + i);
        server["unique_id"] = id;
        nlohmann::ordered_json& s = sessions[id];
        s["session_id"] = id;
        s["server_id"] = server;
        s["uid"] = 1000 + int(i);
        s["username"] = names[i] == "GOODPC" ? "alice" : "u" + names[i];
        s["remote_machine"] = names[i];
        s["hostname"] = "ipv4:127.0.0.1:" + std::to_string(40000 + i);
        nlohmann::ordered_json& f = files["/srv/share/" + names[i]];
        f["service_path"] = "/srv/share";
        f["filename"] = names[i];
        nlohmann::ordered_json& o = f["opens"][id + "/1"];
        o["server_id"] = server;
        o["uid"] = 1000 + int(i);
        o["share_file_id"] = id;
    }
    std::string text = j.dump(1);
    for (std::size_t at; (at = text.find("NOTUTF8")) != std::string::npos;)
        text.replace(at, 7, kNotUtf8);
    return text;
}

// What the answer's reader makes of kNotUtf8: every byte outside UTF-8 as U+FFFD.
std::string Replaced(std::string name)
{
    if (name != "NOTUTF8")
        return name;
    return "\xEF\xBF\xBD\xEF\xBF\xBD latin1 \xEF\xBF\xBDt\xEF\xBF\xBD \xEF\xBF\xBD";
}

class HostileNamesPoll : public PollTest {
protected:
    fakes::FakeEventLog events;
    platform::ScopedInstall<platform::EventLog> eventsGuard{events};
    samba::FileIds ids;

    void SetUp() override
    {
        PollTest::SetUp();
        config::Settings().LogLevel = config::LogInOut | config::LogFriends | config::LogFiles | config::LogDebug |
                                      config::LogEvent;
        log::OpenEventSource(true);
    }
    void TearDown() override
    {
        log::CloseEventSource();
        PollTest::TearDown();
    }

    void Give(const samba::Snapshot& snap)
    {
        const auto r = samba::ReadingOf(snap, platform::ReadingLevel::Full, ids, *snap.timestamp, nullptr,
                                        [](std::int64_t) { return std::string("?"); });
        server.takenAt = r.takenAt;
        server.sessions = r.sessions;
        server.files = r.files;
    }

    void Serve(const std::string& answer)
    {
        samba::Snapshot snap;
        std::string why;
        ASSERT_TRUE(samba::ParseStatus(answer, snap, why)) << why;
        Give(snap);
    }

    // The whole file, checked line by line: every line a stamp, a kind word
    // and " - ", no control byte left but the CR LF at its end.
    std::vector<std::string> CheckedLines() const
    {
        std::ifstream in(dir / log::LogFileName(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        std::vector<std::string> lines;
        // "yymmdd_hhmmss", a blank, the kind word, blanks, " - ": matched by
        // hand, since std::regex recurses once per character and the lines
        // of a 5,000-byte name overflow the stack.
        auto hasHead = [](const std::string& line) {
            if (line.size() < 17 || line[6] != '_' || line[13] != ' ')
                return false;
            for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12})
                if (line[std::size_t(i)] < '0' || line[std::size_t(i)] > '9')
                    return false;
            const std::size_t word = line.find(' ', 14);
            if (word == std::string::npos || word == 14)
                return false;
            const std::size_t dash = line.find_first_not_of(' ', word);
            return dash != std::string::npos && line.compare(dash, 2, "- ") == 0;
        };
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "last line without CR LF";
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (unsigned char c : line)
                EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c) << " in: " << line;
            EXPECT_TRUE(hasHead(line)) << line;
            lines.push_back(line.substr(line.find(" - ") + 3));
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
};

}  // namespace

TEST(HostileNames, HiddenCharactersAndStrayBytesAreEscapedAndEverythingElseKept)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain \"q\" $(id) %s »", "plain \"q\" $(id) %s »"},
        {"", ""},
        // C0 controls and DEL, as bytes.
        {"a\nb\r\n", "a\\x0ab\\x0d\\x0a"},
        {std::string("\0\x01\x1f\x20\x7e\x7f", 6), "\\x00\\x01\\x1f \x7e\\x7f"},
        // The backslash doubles, so that a name cannot hold text that reads
        // like an escape.
        {"a\\b", "a\\\\b"},
        {"PC\\u202e1 \\x0a", "PC\\\\u202e1 \\\\x0a"},
        // Bidi overrides, embeddings, isolates and marks.
        {"PC\u202e10.0.0.1", "PC\\u202e10.0.0.1"},
        {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"L\u200eR\u200f\u061c", "L\\u200eR\\u200f\\u061c"},
        // Line and paragraph separators.
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        // The rest of the format class: zero widths, soft hyphen, BOM, a tag
        // character beyond U+FFFF.
        {"z\u200bw\u200cj\u200d\u00ad\ufeff", "z\\u200bw\\u200cj\\u200d\\u00ad\\ufeff"},
        {"tag\U000E0041", "tag\\U000e0041"},
        // C1 controls are characters, so they are written as such.
        {"\u0080\u0085\u009b[2J\u009f", "\\u0080\\u0085\\u009b[2J\\u009f"},
        // Bytes that are not UTF-8: stray continuation and lead bytes, an
        // overlong "/" and newline, a surrogate, a cut sequence, a value
        // beyond U+10FFFF. Each becomes one \xNN, and what follows is read
        // afresh.
        {"\x80\xff"
         "A",
         "\\x80\\xffA"},
        {"\xC0\xAF"
         "\xE0\x80\x8A",
         "\\xc0\\xaf\\xe0\\x80\\x8a"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"\xE2\x80", "\\xe2\\x80"},
        {"\xE2\x80»", "\\xe2\\x80»"},
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // Letters of every script, symbols and emoji are text, right-to-left
        // letters and U+FFFD among them.
        {"\xC5\x90rs \xE5\xBE\xA1 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 \xEF\xBF\xBD",
         "\xC5\x90rs \xE5\xBE\xA1 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log::EscapeControls(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(HostileNames, AnAnswerWithBytesOutsideUtf8StillShowsEveryClient)
{
    // Before, the JSON reader refused the whole answer for one such byte.
    samba::Snapshot snap;
    std::string why;
    ASSERT_TRUE(samba::ParseStatus(CraftedAnswer(), snap, why)) << why;
    ASSERT_EQ(snap.sessions.size(), HostileNames().size() + 1);
    for (std::size_t i = 0; i < HostileNames().size(); ++i)
        EXPECT_EQ(snap.sessions[i].remoteMachine, Replaced(HostileNames()[i]));
    EXPECT_EQ(snap.sessions.back().remoteMachine, "GOODPC");
    EXPECT_EQ(snap.opens.size(), snap.sessions.size());
    for (const auto& s : snap.sessions)
        EXPECT_EQ(s.numOpens, 1u) << s.remoteMachine;
    // A lone byte at the very start or end of the answer is no JSON either way.
    EXPECT_FALSE(samba::ParseStatus("\xFF{}", snap, why));
    EXPECT_TRUE(samba::ParseStatus("{} ", snap, why));
}

TEST_F(HostileNamesPoll, RowsKeepTheNamesAndTheLogEscapesThemOneLineEach)
{
    Serve(CraftedAnswer());
    ASSERT_TRUE(poller.PollSessions());
    poller.ReadOpenFiles();

    const auto& names = HostileNames();
    const engine::SessionTable& live = poller.Sessions();
    ASSERT_EQ(live.Count, int(names.size() + 1));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(live.Computers[i], Replaced(names[i]));
        EXPECT_EQ(live.Users[i], "u" + Replaced(names[i]));
        EXPECT_EQ(poller.Files().Paths[i], "/srv/share/" + Replaced(names[i]));
    }
    EXPECT_EQ(live.Computers[names.size()], "GOODPC");

    std::vector<std::string> want;
    for (const auto& n : names)
        want.push_back("/" + log::EscapeControls(Replaced(n)) + "/" + log::EscapeControls("u" + Replaced(n)));
    want.push_back("/GOODPC/alice");
    for (const auto& n : names)
        want.push_back(log::EscapeControls("u" + Replaced(n)) + " >" +
                       log::EscapeControls("/srv/share/" + Replaced(n)));
    want.push_back("alice >/srv/share/GOODPC");
    EXPECT_EQ(CheckedLines(), want);

    // The system log gets the same escaped texts, NUL included, so a message
    // is neither cut short nor split.
    // Each carries what it is about as fields, the names as the server gave
    // them: data a journal keeps apart from the text.
    ASSERT_EQ(events.reports.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(events.reports[i].strings, std::vector<std::string>{want[i]});
    for (std::size_t i = 0; i <= names.size(); ++i) {
        const auto& about = events.reports[i].about;
        EXPECT_EQ(about.kind, "arrived");
        EXPECT_EQ(about.computer, live.Computers[i]);
        // A user column with "»" reads as a connection's ports.
        EXPECT_EQ(about.user + about.ports, live.Users[i]);
        const auto& file = events.reports[names.size() + 1 + i].about;
        EXPECT_EQ(file.kind, "file-opened");
        EXPECT_EQ(file.user, live.Users[i]);
        EXPECT_EQ(file.computer, "");
    }

    // A kick names the raw client and no other.
    poller.KickServerSession(live.Computers[1]);
    EXPECT_EQ(server.ended, std::vector<std::string>{"line\nbreak"});

    // All but the ordinary client leave: departures and closings, escaped too.
    std::string answer = CraftedAnswer();
    samba::Snapshot snap;
    std::string why;
    ASSERT_TRUE(samba::ParseStatus(answer, snap, why));
    Give(snap);
    server.sessions = {server.sessions.back()};
    server.files = {server.files.back()};
    EXPECT_TRUE(poller.PollSessions());  // clients outside the exception list left
    poller.ReadOpenFiles();
    const auto lines = CheckedLines();
    ASSERT_EQ(lines.size(), 2 * want.size() - 2);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[want.size() + i].rfind(want[i] + " >", 0), 0u) << lines[want.size() + i];
        EXPECT_EQ(lines[want.size() + names.size() + i], want[names.size() + 1 + i]);
    }
    EXPECT_EQ(poller.Sessions().Count, 1);
    EXPECT_EQ(poller.Sessions().Computers[0], "GOODPC");
}

TEST_F(HostileNamesPoll, ASpoofingNameIsEscapedInTheLogLineTheSystemLogAndTheGrid)
{
    Serve(CraftedAnswer());
    ASSERT_TRUE(poller.PollSessions());
    const std::string rlo = "\xE2\x80\xAE";

    const auto lines = CheckedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/" + kSpoofShown + "/u" + kSpoofShown), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/back\\\\slash \\\\x0a/uback\\\\slash \\\\x0a"), lines.end())
        << ::testing::PrintToString(lines);
    for (const auto& line : lines)
        EXPECT_EQ(line.find(rlo), std::string::npos) << line;

    // The message the system log gets, as its datagram carries it.
    std::vector<std::string> messages;
    for (const auto& r : events.reports)
        messages.push_back(res::FormatEventMessage(r.id, r.strings));
    const auto arrival = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("/" + kSpoofShown + "/u" + kSpoofShown) != std::string::npos;
    });
    EXPECT_NE(arrival, messages.end()) << ::testing::PrintToString(messages);
    for (const auto& m : messages)
        EXPECT_EQ(m.find(rlo), std::string::npos) << m;

    // The grid shows the escaped name; its cell keeps the raw one, which the
    // kick and the exception list take.
    const engine::SessionTable& live = poller.Sessions();
    ui::StringGridModel grid(5);
    ui::FillSessionGrid(grid, live);
    int row = -1;
    for (int i = 0; i < live.Count; ++i)
        if (live.Computers[std::size_t(i)] == kSpoof)
            row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid.data(grid.index(row, 0)).toString().toStdString(), kSpoofShown);
    EXPECT_EQ(grid.data(grid.index(row, 1)).toString().toStdString(), "u" + kSpoofShown);
    EXPECT_EQ(grid.Cell(row + 1, 0).toStdString(), kSpoof);
    // Every cell on show is free of hidden characters and control bytes.
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            for (QChar ch : grid.data(grid.index(r, c)).toString())
                EXPECT_FALSE(ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
                             ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph)
                    << r << "," << c << ": U+" << std::hex << int(ch.unicode());
}
