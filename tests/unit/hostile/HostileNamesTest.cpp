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
#include "engine/SessionPoll.h"
#include "fakes/FakeEventLog.h"
#include "log/LogFormat.h"
#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaStatus.h"

using namespace vardolin;
using namespace vardolin::polltest;
namespace samba = vardolin::platform::samba;

namespace {

const std::string kNotUtf8 = "\xFF\xFE latin1 \xE9t\xE9 \xC3";  // placeholder bytes, spliced in raw

const std::vector<std::string>& HostileNames()
{
    static const std::vector<std::string> names = {
        "pc 7 \"q\" 'a' $(id) `id`; rm -rf ~ | & > < *",
        "line\nbreak",
        "\r\n040315_142301 Belépett  - /FORGED/admin",
        std::string("tab\tnul\0esc\x1b del\x7f end", sizeof "tab\tnul\0esc\x1b del\x7f end" - 1),
        "\xC2\xBB 445\xC2\xBB" "139",
        std::string(3000, 'W') + std::string(2000, '\n') + "\xC5\x90",
        "NOTUTF8",  // replaced by kNotUtf8's bytes in the answer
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
        config::Settings().LogLevel =
            config::LogInOut | config::LogBarat | config::LogFiles | config::LogDebug | config::LogEvent;
        log::OpenEventSource();
    }
    void TearDown() override
    {
        log::CloseEventSource();
        PollTest::TearDown();
    }

    void Serve(const std::string& answer)
    {
        samba::Snapshot snap;
        std::string why;
        ASSERT_TRUE(samba::ParseStatus(answer, snap, why)) << why;
        net.sessions502 = samba::Sessions502(snap, *snap.timestamp, nullptr);
        net.files = samba::Files3(snap, ids, "", [](std::int64_t) { return std::string("?"); });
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

TEST(HostileNames, ControlBytesAreEscapedAndEverythingElseKept)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain \"q\" $(id) \\x0a \xC2\xBB", "plain \"q\" $(id) \\x0a \xC2\xBB"},
        {"a\nb\r\n", "a\\x0ab\\x0d\\x0a"},
        {std::string("\0\x01\x1f\x20\x7e\x7f\x80\xff", 8), "\\x00\\x01\\x1f \x7e\\x7f\x80\xff"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log::EscapeControls(c.in), c.out) << c.in;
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
    ASSERT_TRUE(engine::PollSessions());
    engine::ReadOpenFiles();

    const auto& names = HostileNames();
    const engine::TSgS& live = *engine::Engine().LiveSessions;
    ASSERT_EQ(live.Count, int(names.size() + 1));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(live.Computers[i], Replaced(names[i]));
        EXPECT_EQ(live.Users[i], "u" + Replaced(names[i]));
        EXPECT_EQ(engine::LiveFiles()->Paths[i], "/srv/share/" + Replaced(names[i]));
    }
    EXPECT_EQ(live.Computers[names.size()], "GOODPC");

    std::vector<std::string> want;
    for (const auto& n : names)
        want.push_back("/" + log::EscapeControls(Replaced(n)) + "/" + log::EscapeControls("u" + Replaced(n)));
    want.push_back("/GOODPC/alice");
    for (const auto& n : names)
        want.push_back(log::EscapeControls("u" + Replaced(n)) + " >" + log::EscapeControls("/srv/share/" + Replaced(n)));
    want.push_back("alice >/srv/share/GOODPC");
    EXPECT_EQ(CheckedLines(), want);

    // The system log gets the same escaped texts, NUL included, so a message
    // is neither cut short nor split.
    ASSERT_EQ(events.reports.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(events.reports[i].strings, std::vector<std::string>{want[i]});

    // A kick names the raw client and no other.
    engine::KickServerSession(live.Computers[1], 0);
    EXPECT_EQ(net.deleted, std::vector<std::string>{"\\\\line\nbreak"});

    // All but the ordinary client leave: departures and closings, escaped too.
    std::string answer = CraftedAnswer();
    samba::Snapshot snap;
    std::string why;
    ASSERT_TRUE(samba::ParseStatus(answer, snap, why));
    net.sessions502 = {samba::Sessions502(snap, *snap.timestamp, nullptr).back()};
    net.files = {samba::Files3(snap, ids, "", [](std::int64_t) { return std::string("?"); }).back()};
    EXPECT_TRUE(engine::PollSessions());  // clients outside the exception list left
    engine::ReadOpenFiles();
    const auto lines = CheckedLines();
    ASSERT_EQ(lines.size(), 2 * want.size() - 2);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[want.size() + i].rfind(want[i] + " >", 0), 0u) << lines[want.size() + i];
        EXPECT_EQ(lines[want.size() + names.size() + i], want[names.size() + 1 + i]);
    }
    EXPECT_EQ(engine::Engine().LiveSessions->Count, 1);
    EXPECT_EQ(engine::Engine().LiveSessions->Computers[0], "GOODPC");
}
