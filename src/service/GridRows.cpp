#include "service/GridRows.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "config/Settings.h"
#include "config/TextTable.h"
#include "engine/Duration.h"
#include "engine/SessionTable.h"
#include "service/CloseRequest.h"

namespace vardolin::service {

using json = nlohmann::json;

namespace {

json Head(const std::optional<std::int64_t>& id)
{
    json j = json::object();
    j["v"] = kProtocolVersion;
    if (id)
        j["id"] = *id;
    return j;
}

std::string Line(const json& j)
{
    // As every answer: bytes that are not UTF-8 become U+FFFD rather than
    // failing the whole answer.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The request that ends row r, as the window's own kick would: a TCP/IP
// row by the endpoints it was read with, a session by its client's name,
// or by its address when the name shown is what that address resolved to.
std::optional<json> KickOf(const engine::SessionTable& t, int r, bool tcp)
{
    json k = json::object();
    if (tcp) {
        const platform::Connection* c = t.Connection(r);
        if (c == nullptr)
            return std::nullopt;
        PutCloseRequest(*c, k);
        return k;
    }
    const std::size_t i = std::size_t(r);
    const std::string& client = t.ResolvedName(r) ? t.PeerAddress(r) : t.Computers[i];
    if (client.empty())
        return std::nullopt;
    k["op"] = "session-del";
    k["client"] = "\\\\" + client;
    return k;
}

}  // namespace

std::string GridRequest(std::int64_t id)
{
    json j = Head(id);
    j["op"] = "grid";
    return Line(j);
}

std::string SettingsRequest(std::int64_t id)
{
    json j = Head(id);
    j["op"] = "settings";
    return Line(j);
}

std::string GridAnswer(const std::optional<std::int64_t>& id, const engine::SessionTable* table,
                       const GridCounts& counts, Access access, platform::LocalTime now)
{
    const bool full = access == Access::Full;
    json rows = json::array();
    if (table != nullptr) {
        const engine::SessionTable& t = *table;
        for (int r = 0; r < t.Count; ++r) {
            const std::size_t i = std::size_t(r);
            const bool tcp = engine::IsTcpRow(t.Users[i]);
            json row = json::object();
            row["computer"] = t.Computers[i];
            row["user"] = t.Users[i];
            row["time"] = !t.Times[i].empty() ? t.Times[i]
                                              : engine::FormatDuration(std::uint32_t(std::clamp<std::int64_t>(
                                                    engine::ElapsedSeconds(t.FirstSeen[r], now), 0, UINT32_MAX)));
            // The restricted window's grid shows no open counts: the
            // server's short session list has none.
            row["opens"] = full ? t.Opens[r] : 0u;
            row["conns"] = t.Conns[r];
            row["friend"] = bool(t.Friends[r]);
            row["tcp"] = tcp;
            // The numeric address the row really stands for: the table's
            // peer when the computer text is something else, else the text.
            row["peer"] = t.PeerAddress(r).empty() ? t.Computers[i] : t.PeerAddress(r);
            // Who holds a socket is root's to see: a user's own window
            // finds the owners of that user's sockets alone.
            row["process"] = full ? t.Process(r) : std::string();
            if (full)
                if (auto kick = KickOf(t, r, tcp))
                    row["kick"] = std::move(*kick);
            rows.push_back(std::move(row));
        }
    }
    json j = Head(id);
    j["grid"] = {{"sessions", counts.sessions},
                 {"openFiles", full ? counts.openFiles : 0u},
                 {"result", counts.sessionResult},
                 {"rows", std::move(rows)}};
    return Line(j);
}

std::string SettingsAnswer(const std::optional<std::int64_t>& id, const config::ProgramSettings& s,
                           const config::TextTable& exceptions, Access access)
{
    json values = {{"ColorBarat", s.FriendColour}, {"ColorEllenseg", s.EnemyColour}, {"ColorText", s.ColorText},
                   {"ColorSelect", s.ColorSelect}, {"UserLanguage", s.UserLanguage}, {"ReadTimer", s.ReadTimer},
                   {"WatchTcpIp", s.WatchTcpIp},   {"ResolveHost", s.ResolveHost},   {"ServiceGroup", s.ServiceGroup}};
    json j = Head(id);
    j["settings"] = std::move(values);
    if (access == Access::Full) {
        json list = json::array();
        for (const auto& row : exceptions.Rows())
            list.push_back(
                json::array({row.size() > 0 ? row[0] : std::string(), row.size() > 1 ? row[1] : std::string()}));
        j["exceptions"] = std::move(list);
    }
    return Line(j);
}

}  // namespace vardolin::service
