// The page's view of the live table and of the settings: what each right
// gets, and that every row carries the request that would end it as the
// window's own kick would.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "config/Settings.h"
#include "config/TextTable.h"
#include "engine/SessionTable.h"
#include "service/GridRows.h"

namespace vardolin::service {
namespace {

using json = nlohmann::json;

// A session shown by its own name, one shown by the name its address
// resolved to, an IPv4 and an IPv6 TCP/IP row, and a session whose user
// name holds the TCP/IP rows' port separator.
engine::SessionTable Table()
{
    engine::SessionTable t;
    t.AddRow("PC1", "anna", "00:01:01", 3, 1, 0);
    t.SetFriend(true, 0);
    t.SetPeerAddress(0, "192.168.1.12");
    t.AddRow("host.example", "bela", "", 2, 1, 0);
    t.SetPeerAddress(1, "10.0.0.5");
    t.SetResolvedName(1, true);
    t.AddRow("10.0.0.9", "50000»smb", "00:00:05", 0, 1, 0);
    platform::Connection v4;
    v4.state = platform::TcpState::Established;
    v4.local.address = {10, 0, 0, 1};
    v4.local.port = 445;
    v4.remote.address = {10, 0, 0, 9};
    v4.remote.port = 50000;
    t.SetConnection(2, v4);
    t.SetProcess(2, "smbd (42)");
    t.AddRow("fe80::1", "40000»ssh", "00:00:07", 0, 1, 0);
    platform::Connection v6;
    v6.family = platform::AddressFamily::IPv6;
    v6.state = platform::TcpState::Established;
    inet_pton(AF_INET6, "fe80::2", v6.local.address.data());
    inet_pton(AF_INET6, "fe80::1", v6.remote.address.data());
    v6.local.scope = v6.remote.scope = 2;
    v6.local.port = 22;
    v6.remote.port = 40000;
    t.SetConnection(3, v6);
    t.AddRow("10.0.0.8", "1»2", "00:00:01", 0, 1, 0);
    return t;
}

json Parse(const std::string& line)
{
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    return json::parse(line);
}

TEST(GridRowsTest, FullConnectionGetsOpensAndEachRowsKick)
{
    const engine::SessionTable t = Table();
    const json j = Parse(GridAnswer(7, &t, {2, 5, 0}, Access::Full, platform::Now()));
    EXPECT_EQ(j["v"], 1);
    EXPECT_EQ(j["id"], 7);
    const json& g = j["grid"];
    EXPECT_EQ(g["sessions"], 2);
    EXPECT_EQ(g["openFiles"], 5);
    const json& rows = g["rows"];
    ASSERT_EQ(rows.size(), 5u);

    EXPECT_EQ(rows[0]["computer"], "PC1");
    EXPECT_EQ(rows[0]["opens"], 3);
    EXPECT_EQ(rows[0]["friend"], true);
    EXPECT_EQ(rows[0]["tcp"], false);
    EXPECT_EQ(rows[0]["peer"], "192.168.1.12");
    EXPECT_EQ(rows[0]["time"], "00:01:01");
    EXPECT_EQ(rows[0]["kick"], json({{"op", "session-del"}, {"client", "\\\\PC1"}}));

    // Shown by a resolved name: kicked by the address it stands for.
    EXPECT_EQ(rows[1]["friend"], false);
    EXPECT_EQ(rows[1]["kick"]["client"], "\\\\10.0.0.5");
    // No time text: the stay measured to now, in the grid's form.
    EXPECT_TRUE(rows[1]["time"].get<std::string>().starts_with("00:00:0")) << rows[1]["time"];

    EXPECT_EQ(rows[2]["tcp"], true);
    EXPECT_EQ(rows[2]["peer"], "10.0.0.9");
    EXPECT_EQ(rows[2]["process"], "smbd (42)");
    EXPECT_EQ(rows[2]["kick"], json({{"op", "tcp-del"},
                                     {"row",
                                      {{"state", 12},
                                       {"localAddr", htonl(0x0A000001)},
                                       {"localPort", htons(445)},
                                       {"remoteAddr", htonl(0x0A000009)},
                                       {"remotePort", htons(50000)}}}}));

    EXPECT_EQ(rows[3]["kick"]["op"], "tcp6-del");
    EXPECT_EQ(rows[3]["kick"]["row"]["state"], 12);
    EXPECT_EQ(rows[3]["kick"]["row"]["remoteAddr"], "fe80::1");
    EXPECT_EQ(rows[3]["kick"]["row"]["localAddr"], "fe80::2");
    EXPECT_EQ(rows[3]["kick"]["row"]["remoteScope"], 2);
    EXPECT_EQ(rows[3]["kick"]["row"]["localPort"], htons(22));

    // A user name that looks like a connection's ports is still a session's.
    EXPECT_EQ(rows[4]["tcp"], false);
    EXPECT_EQ(rows[4]["kick"], json({{"op", "session-del"}, {"client", "\\\\10.0.0.8"}}));
}

TEST(GridRowsTest, RestrictedConnectionGetsNoOpensNoKicksNoExceptions)
{
    const engine::SessionTable t = Table();
    const json g = Parse(GridAnswer(std::nullopt, &t, {2, 5, 0}, Access::Restricted, platform::Now()))["grid"];
    EXPECT_EQ(g["openFiles"], 0);
    ASSERT_EQ(g["rows"].size(), 5u);
    for (const json& row : g["rows"]) {
        EXPECT_EQ(row["opens"], 0) << row;
        EXPECT_FALSE(row.contains("kick")) << row;
        EXPECT_EQ(row["process"], "") << row;
    }
    EXPECT_EQ(g["rows"][0]["friend"], true);  // the colours are everyone's

    config::TextTable exceptions(2);
    exceptions.AddRow({"PC1", "192.168.1.12"});
    config::ProgramSettings s;
    s.FriendColour = 0x00FF00;
    const json full = Parse(SettingsAnswer(1, s, exceptions, Access::Full));
    EXPECT_EQ(full["settings"]["ColorBarat"], 0x00FF00);
    EXPECT_EQ(full["exceptions"], json::parse(R"([["PC1","192.168.1.12"]])"));
    const json restricted = Parse(SettingsAnswer(1, s, exceptions, Access::Restricted));
    EXPECT_EQ(restricted["settings"]["ColorBarat"], 0x00FF00);
    EXPECT_FALSE(restricted.contains("exceptions"));
}

TEST(GridRowsTest, NoTableYetIsNoRowsAndTheRequestsParse)
{
    const json g = Parse(GridAnswer(3, nullptr, {}, Access::Full, platform::Now()))["grid"];
    EXPECT_TRUE(g["rows"].empty());
    for (const auto& [line, op] : {std::pair{GridRequest(4), Op::Grid}, std::pair{SettingsRequest(5), Op::Settings}}) {
        const auto r = ParseRequest(line.substr(0, line.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Request>(r)) << line;
        EXPECT_EQ(std::get<Request>(r).op, op);
    }
}

}  // namespace
}  // namespace vardolin::service
