#include "service/Protocol.h"
#include "service/CloseRequest.h"

#include "platform/AddressText.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace vardolin::service {

using json = nlohmann::json;
using namespace platform;

namespace {

// Nesting depth of a JSON text, counted outside strings; parsing stops
// mattering once this says no.
bool NestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

// A port on the wire: in network order in the low 16 bits of a number, the
// rest ignored.
std::uint16_t WirePort(std::uint32_t field) { return platform::ntohs(std::uint16_t(field)); }
std::uint32_t ToWirePort(std::uint16_t port) { return platform::htons(port); }

std::optional<std::uint32_t> U32(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_unsigned())
        return std::nullopt;
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::int64_t> IdOf(const json& o)
{
    const auto it = o.find("id");
    if (it == o.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

std::string Line(const json& j)
{
    // A text that is not UTF-8 cannot be a JSON string: its bad bytes become
    // U+FFFD rather than making the whole answer fail.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json Head(const std::optional<std::int64_t>& id)
{
    json j = json::object();
    j["v"] = kProtocolVersion;
    if (id)
        j["id"] = *id;
    return j;
}

std::optional<std::string> Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::variant<Request, RequestError> ParseRequest(std::string_view line)
{
    if (line.size() > kMaxRequestBytes)
        return RequestError{std::nullopt, "too-large", "a request may have at most 65536 bytes"};
    if (!NestingWithin(line, kMaxRequestDepth))
        return RequestError{std::nullopt, "malformed", "nested too deeply"};
    const json j = json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return RequestError{std::nullopt, "malformed", "not a JSON object"};
    Request r;
    r.id = IdOf(j);
    const auto v = U32(j, "v");
    if (!v)
        return RequestError{r.id, "malformed", "no protocol version \"v\""};
    if (*v != kProtocolVersion)
        return RequestError{r.id, "unsupported-version", "this service speaks version 1"};
    const auto op = Text(j, "op");
    if (!op)
        return RequestError{r.id, "malformed", "no \"op\""};
    if (*op == "hello") {
        r.op = Op::Hello;
    } else if (*op == "reading") {
        r.op = Op::Reading;
    } else if (*op == "session-del") {
        r.op = Op::SessionDel;
        const auto client = Text(j, "client");
        if (!client || client->empty())
            return RequestError{r.id, "malformed", "session-del needs \"client\""};
        r.client = *client;
    } else if (*op == "tcp-del") {
        r.op = Op::TcpDel;
        const auto it = j.find("row");
        if (it == j.end() || !it->is_object())
            return RequestError{r.id, "malformed", "tcp-del needs \"row\""};
        const auto state = U32(*it, "state"), la = U32(*it, "localAddr"), lp = U32(*it, "localPort"),
                   ra = U32(*it, "remoteAddr"), rp = U32(*it, "remotePort");
        if (!state || !la || !lp || !ra || !rp)
            return RequestError{r.id, "malformed", "a tcp-del row needs state, localAddr, localPort, remoteAddr, "
                                                   "remotePort as unsigned 32-bit numbers"};
        r.tcpState = *state;
        r.connection.family = AddressFamily::IPv4;
        r.connection.local = V4Endpoint(*la, WirePort(*lp));
        r.connection.remote = V4Endpoint(*ra, WirePort(*rp));
    } else if (*op == "tcp6-del") {
        r.op = Op::Tcp6Del;
        const auto it = j.find("row");
        if (it == j.end() || !it->is_object())
            return RequestError{r.id, "malformed", "tcp6-del needs \"row\""};
        const auto state = U32(*it, "state"), ls = U32(*it, "localScope"), lp = U32(*it, "localPort"),
                   rs = U32(*it, "remoteScope"), rp = U32(*it, "remotePort");
        const auto la = Text(*it, "localAddr"), ra = Text(*it, "remoteAddr");
        if (!state || !ls || !lp || !rs || !rp || !la || !ra)
            return RequestError{r.id, "malformed", "a tcp6-del row needs state, localScope, localPort, remoteScope, "
                                                   "remotePort as unsigned 32-bit numbers and localAddr, remoteAddr "
                                                   "as IPv6 address texts"};
        const auto local = platform::inet_pton6(*la), remote = platform::inet_pton6(*ra);
        if (!local || !remote)
            return RequestError{r.id, "malformed", "a tcp6-del address is not an IPv6 address"};
        r.tcpState = *state;
        r.connection.family = AddressFamily::IPv6;
        r.connection.local = Endpoint{*local, WirePort(*lp), *ls};
        r.connection.remote = Endpoint{*remote, WirePort(*rp), *rs};
    } else if (*op == "settings-save") {
        r.op = Op::SettingsSave;
        auto values = ParseSettingsValues(j);
        if (auto* why = std::get_if<std::string>(&values))
            return RequestError{r.id, "invalid-value", *why};
        r.values = std::make_shared<const SettingsValues>(std::move(std::get<SettingsValues>(values)));
    } else if (*op == "grid") {
        r.op = Op::Grid;  // service/GridRows.h
    } else if (*op == "settings") {
        r.op = Op::Settings;
    } else {
        return RequestError{r.id, "unknown-op", "no such op"};
    }
    return r;
}

namespace {
json Request0(std::int64_t id, const char* op)
{
    json j = Head(id);
    j["op"] = op;
    return j;
}
}  // namespace

std::string HelloRequest(std::int64_t id) { return Line(Request0(id, "hello")); }
std::string ReadingRequest(std::int64_t id) { return Line(Request0(id, "reading")); }

std::string SessionDelRequest(std::int64_t id, const std::string& uncClientName)
{
    json j = Head(id);
    j["op"] = "session-del";
    j["client"] = uncClientName;
    return Line(j);
}

void PutCloseRequest(const Connection& c, json& j)
{
    if (c.family == AddressFamily::IPv4) {
        j["op"] = "tcp-del";
        j["row"] = {{"state", kCloseState},
                    {"localAddr", c.local.V4()},
                    {"localPort", ToWirePort(c.local.port)},
                    {"remoteAddr", c.remote.V4()},
                    {"remotePort", ToWirePort(c.remote.port)}};
    } else {
        j["op"] = "tcp6-del";
        j["row"] = {{"state", kCloseState},
                    {"localAddr", platform::inet_ntop6(c.local.address)},
                    {"localScope", c.local.scope},
                    {"localPort", ToWirePort(c.local.port)},
                    {"remoteAddr", platform::inet_ntop6(c.remote.address)},
                    {"remoteScope", c.remote.scope},
                    {"remotePort", ToWirePort(c.remote.port)}};
    }
}

std::string TcpDelRequest(std::int64_t id, const Connection& c)
{
    json j = Head(id);
    PutCloseRequest(c, j);
    return Line(j);
}

std::string SettingsSaveRequest(std::int64_t id, const SettingsValues& values)
{
    json j = Head(id);
    j["op"] = "settings-save";
    PutSettingsValues(values, j);
    return Line(j);
}

std::string HelloAnswer(const std::optional<std::int64_t>& id, Access access, const std::string& account)
{
    json j = Head(id);
    j["service"] = "vardolin";
    j["access"] = access == Access::Full ? "full" : "restricted";
    j["account"] = account;
    return Line(j);
}

std::string ReadingAnswer(const std::optional<std::int64_t>& id, const ServerReading& r)
{
    json s502 = json::array();
    for (const auto& s : r.sessions502)
        s502.push_back({{"cname", s.sesi502_cname},
                        {"user", s.sesi502_username},
                        {"opens", s.sesi502_num_opens},
                        {"time", s.sesi502_time},
                        {"idle", s.sesi502_idle_time},
                        {"flags", s.sesi502_user_flags},
                        {"cltype", s.sesi502_cltype_name},
                        {"transport", s.sesi502_transport},
                        {"peer", s.sesi502_peer}});
    json s10 = json::array();
    for (const auto& s : r.sessions10)
        s10.push_back(
            {{"cname", s.sesi10_cname}, {"user", s.sesi10_username}, {"time", s.sesi10_time}, {"idle", s.sesi10_idle_time},
             {"peer", s.sesi10_peer}});
    json files = json::array();
    for (const auto& f : r.files)
        files.push_back({{"id", f.fi3_id},
                         {"perms", f.fi3_permissions},
                         {"locks", f.fi3_num_locks},
                         {"path", f.fi3_pathname},
                         {"user", f.fi3_username}});
    json j = Head(id);
    j["reading"] = {{"result", r.result},
                    {"sessions502", {{"result", r.result502}, {"rows", std::move(s502)}}},
                    {"sessions10", {{"result", r.result10}, {"rows", std::move(s10)}}},
                    {"files", {{"result", r.resultFiles}, {"rows", std::move(files)}}},
                    {"diag", r.diag}};
    return Line(j);
}

std::string CodeAnswer(const std::optional<std::int64_t>& id, std::uint32_t code, const std::string& diag)
{
    json j = Head(id);
    j["code"] = code;
    j["diag"] = diag;
    return Line(j);
}

std::string ErrorAnswer(const std::optional<std::int64_t>& id, const std::string& error, const std::string& message)
{
    json j = Head(id);
    j["error"] = error;
    j["message"] = message;
    return Line(j);
}

namespace {

template <class F>
bool Rows(const json& part, std::uint32_t& result, F each)
{
    if (!part.is_object())
        return false;
    const auto rc = U32(part, "result");
    const auto rows = part.find("rows");
    if (!rc || rows == part.end() || !rows->is_array())
        return false;
    result = *rc;
    for (const json& row : *rows)
        if (!row.is_object() || !each(row))
            return false;
    return true;
}

std::optional<ServerReading> ReadingOfJson(const json& j)
{
    if (!j.is_object())
        return std::nullopt;
    ServerReading r;
    const auto rc = U32(j, "result");
    if (!rc)
        return std::nullopt;
    r.result = *rc;
    r.diag = Text(j, "diag").value_or("");
    const auto s502 = j.find("sessions502"), s10 = j.find("sessions10"), files = j.find("files");
    if (s502 == j.end() || s10 == j.end() || files == j.end())
        return std::nullopt;
    const bool ok =
        Rows(*s502, r.result502,
             [&](const json& o) {
                 SESSION_INFO_502 s;
                 auto c = Text(o, "cname"), u = Text(o, "user");
                 auto opens = U32(o, "opens"), time = U32(o, "time");
                 if (!c || !u || !opens || !time)
                     return false;
                 s.sesi502_cname = *c;
                 s.sesi502_username = *u;
                 s.sesi502_num_opens = *opens;
                 s.sesi502_time = *time;
                 s.sesi502_idle_time = U32(o, "idle").value_or(0);
                 s.sesi502_user_flags = U32(o, "flags").value_or(0);
                 s.sesi502_cltype_name = Text(o, "cltype").value_or("");
                 s.sesi502_transport = Text(o, "transport").value_or("");
                 s.sesi502_peer = Text(o, "peer").value_or("");
                 r.sessions502.push_back(std::move(s));
                 return true;
             }) &&
        Rows(*s10, r.result10,
             [&](const json& o) {
                 SESSION_INFO_10 s;
                 auto c = Text(o, "cname"), u = Text(o, "user");
                 auto time = U32(o, "time");
                 if (!c || !u || !time)
                     return false;
                 s.sesi10_cname = *c;
                 s.sesi10_username = *u;
                 s.sesi10_time = *time;
                 s.sesi10_idle_time = U32(o, "idle").value_or(0);
                 s.sesi10_peer = Text(o, "peer").value_or("");
                 r.sessions10.push_back(std::move(s));
                 return true;
             }) &&
        Rows(*files, r.resultFiles, [&](const json& o) {
            FILE_INFO_3 f;
            auto id = U32(o, "id");
            auto p = Text(o, "path"), u = Text(o, "user");
            if (!id || !p || !u)
                return false;
            f.fi3_id = *id;
            f.fi3_permissions = U32(o, "perms").value_or(0);
            f.fi3_num_locks = U32(o, "locks").value_or(0);
            f.fi3_pathname = *p;
            f.fi3_username = *u;
            r.files.push_back(std::move(f));
            return true;
        });
    if (!ok)
        return std::nullopt;
    return r;
}

}  // namespace

std::optional<Answer> ParseAnswer(std::string_view line)
{
    const json j = json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto v = U32(j, "v");
    if (!v || *v != kProtocolVersion)
        return std::nullopt;
    Answer a;
    a.id = IdOf(j);
    if (auto e = Text(j, "error")) {
        a.error = *e;
        a.message = Text(j, "message").value_or("");
        return a;
    }
    if (auto access = Text(j, "access")) {
        if (*access == "full")
            a.access = Access::Full;
        else if (*access == "restricted")
            a.access = Access::Restricted;
        else
            return std::nullopt;
    }
    if (const auto it = j.find("reading"); it != j.end()) {
        a.reading = ReadingOfJson(*it);
        if (!a.reading)
            return std::nullopt;
    }
    if (const auto it = j.find("code"); it != j.end()) {
        a.code = U32(j, "code");
        if (!a.code)
            return std::nullopt;
        a.diag = Text(j, "diag").value_or("");
    }
    if (!a.access && !a.reading && !a.code)
        return std::nullopt;
    return a;
}

}  // namespace vardolin::service
