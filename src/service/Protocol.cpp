/*
 * Writes and reads the service's line protocol, in which each message is one JSON object on a line
 * of its own with the version "v" and, where known, an "id". ParseRequest takes in what the
 * request builders write, and ParseAnswer what the answer builders write, so a field changed on
 * one side has to change on the other. Both parsers check types and ranges through the same small
 * helpers, which give nullopt instead of throwing. A reading travels as separate lists with a
 * result each, and ReadingOfJson tells from those results whether it was full, restricted or
 * failed.
 */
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
    // Runs before the JSON parser, so a deeply nested text is never built as a tree. Stray closing
    // brackets can take the depth below zero, which does not matter because the parser refuses
    // such a text.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // does not end the string and a bracket behind it is still not counted.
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
// The inverse of WirePort: on a little-endian machine port 445 (0x01BD) travels as 48385 (0xBD01).
std::uint32_t ToWirePort(std::uint16_t port) { return platform::htons(port); }

// A missing field, a negative number, a fraction, a text and 4294967296 all give nullopt; nothing
// is rounded or cut down to 32 bits.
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
    // Checked as unsigned first, because a value past the signed maximum would turn negative in
    // the conversion below.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

// The dump has no indentation and escapes line feeds inside strings, so the one at the end is the
// only one in the message and a reader can split the stream on it.
std::string Line(const json& j)
{
    // A text that is not UTF-8 cannot be a JSON string: its bad bytes become
    // U+FFFD rather than making the whole answer fail.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The id is left out when there is none, as when a request was refused before its id could be
// read.
json Head(const std::optional<std::int64_t>& id)
{
    json j = json::object();
    j["v"] = kProtocolVersion;
    if (id)
        j["id"] = *id;
    return j;
}

// An empty string is returned as a value; a caller that cannot use one has to check for it.
std::optional<std::string> Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// The checks run from cheap to costly: size, nesting, JSON, version, and only then the op and its
// own fields. The first one that fails decides the error code. Fields that no op asks for are
// ignored.
std::variant<Request, RequestError> ParseRequest(std::string_view line)
{
    if (line.size() > kMaxRequestBytes)
        return RequestError{std::nullopt, "too-large", "a request may have at most 65536 bytes"};
    if (!NestingWithin(line, kMaxRequestDepth))
        return RequestError{std::nullopt, "malformed", "nested too deeply"};
    // With exceptions turned off, a bad text comes back as a discarded value, which the next line
    // turns into an error answer.
    const json j = json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return RequestError{std::nullopt, "malformed", "not a JSON object"};
    Request r;
    // Read ahead of the version and op checks, so that every error from here on carries the id and
    // the client can match it to its request. An unusable id does not fail the request; it just
    // counts as absent.
    r.id = IdOf(j);
    const auto v = U32(j, "v");
    if (!v)
        return RequestError{r.id, "malformed", "no protocol version \"v\""};
    // Decided before the op is looked at, so a client of another version learns about the version
    // and not about an op it may name differently.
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
        // An empty client name is refused like a missing one, so no SessionDel request leaves here
        // without a name.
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
        // All five fields must be present and fit 32 bits before any is used, since the optionals
        // are dereferenced below.
        if (!state || !la || !lp || !ra || !rp)
            return RequestError{r.id, "malformed",
                                "a tcp-del row needs state, localAddr, localPort, remoteAddr, "
                                "remotePort as unsigned 32-bit numbers"};
        r.tcpState = *state;
        r.connection.family = AddressFamily::IPv4;
        // The address number is handed on as it came, while the port goes through WirePort: on a
        // little-endian machine 48385 becomes 445.
        r.connection.local = V4Endpoint(*la, WirePort(*lp));
        r.connection.remote = V4Endpoint(*ra, WirePort(*rp));
    } else if (*op == "tcp6-del") {
        r.op = Op::Tcp6Del;
        const auto it = j.find("row");
        if (it == j.end() || !it->is_object())
            return RequestError{r.id, "malformed", "tcp6-del needs \"row\""};
        const auto state = U32(*it, "state"), ls = U32(*it, "localScope"), lp = U32(*it, "localPort"),
                   rs = U32(*it, "remoteScope"), rp = U32(*it, "remotePort");
        // Unlike the IPv4 row, this one carries its addresses as text and adds a numeric scope to
        // each end.
        const auto la = Text(*it, "localAddr"), ra = Text(*it, "remoteAddr");
        if (!state || !ls || !lp || !rs || !rp || !la || !ra)
            return RequestError{r.id, "malformed",
                                "a tcp6-del row needs state, localScope, localPort, remoteScope, "
                                "remotePort as unsigned 32-bit numbers and localAddr, remoteAddr "
                                "as IPv6 address texts"};
        // Both texts have to parse before the connection is filled in; a malformed one ends in an
        // error answer, not in a half-filled endpoint.
        const auto local = platform::inet_pton6(*la), remote = platform::inet_pton6(*ra);
        if (!local || !remote)
            return RequestError{r.id, "malformed", "a tcp6-del address is not an IPv6 address"};
        r.tcpState = *state;
        r.connection.family = AddressFamily::IPv6;
        r.connection.local = Endpoint{*local, WirePort(*lp), *ls};
        r.connection.remote = Endpoint{*remote, WirePort(*rp), *rs};
    } else if (*op == "settings-save") {
        r.op = Op::SettingsSave;
        // The whole message is passed, because the settings lie beside "op" at the top level,
        // where SettingsSaveRequest puts them. The result is either the values or a text saying
        // what is wrong with them.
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
// The requests that consist of nothing but their op.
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

// Adds "op" and "row" to an object that already has its head and leaves the other fields alone.
// The keys and number forms are those ParseRequest demands for the same op, so they must change
// together. A family other than IPv4 is written as IPv6.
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

// An access other than Full is sent as "restricted"; ParseAnswer accepts these two words only.
std::string HelloAnswer(const std::optional<std::int64_t>& id, Access access, const std::string& account)
{
    json j = Head(id);
    j["service"] = "vardolin";
    j["access"] = access == Access::Full ? "full" : "restricted";
    j["account"] = account;
    return Line(j);
}

// The level and the outcome are not sent as such but can be read from the list results. A good
// full reading gives 0 for all three lists, and a good restricted one gives 5, 0, 5 for
// sessions502, sessions10 and files. A full reading that failed with 53 gives 53 three times, a
// restricted one 5, 53, 5.
std::string ReadingAnswer(const std::optional<std::int64_t>& id, const Reading& r)
{
    // The three lists as the server functions answer them: the session list
    // at both levels and the open files, each with its own result. A
    // restricted reading has only the plain session list; the full one is
    // refused with 5, and so are the files.
    const bool full = r.level == ReadingLevel::Full;
    const std::uint32_t code = r.result.code;
    const bool ok = r.result.ok();
    json s502 = json::array();
    json s10 = json::array();
    // A failed reading sends its lists empty but present, since ReadingOfJson refuses an answer
    // that lacks one of the three.
    if (ok) {
        for (const auto& s : r.sessions) {
            // Sent beside "since", so that a reader without a usable "since" can still work out
            // when the session began.
            const std::uint32_t time = SecondsConnected(r, s);
            if (full)
                s502.push_back({{"cname", s.shownName},
                                {"user", s.user},
                                {"opens", s.openCount},
                                {"time", time},
                                {"idle", 0},
                                {"flags", 0},
                                {"cltype", ""},
                                {"transport", ""},
                                {"peer", s.peerAddress},
                                {"id", s.id},
                                {"computer", s.computer},
                                {"port", s.peerPort},
                                {"protocol", s.protocol},
                                {"encryption", s.encryption},
                                {"signing", s.signing},
                                {"since", s.connectedSince}});
            // Filled at both levels, without the count of open files; SessionOfJson is told so by
            // its counted flag.
            s10.push_back({{"cname", s.shownName},
                           {"user", s.user},
                           {"time", time},
                           {"idle", 0},
                           {"peer", s.peerAddress},
                           {"id", s.id},
                           {"computer", s.computer},
                           {"since", s.connectedSince}});
        }
    }
    json files = json::array();
    json trees = json::array();
    // Files and trees go out only with a good full reading.
    if (ok && full) {
        for (const auto& f : r.files)
            files.push_back({{"id", f.id},
                             {"perms", 0},
                             {"locks", 0},
                             {"path", f.path},
                             {"user", f.user},
                             {"session", f.session},
                             {"opened_at", f.openedAt}});
        for (const auto& t : r.trees)
            trees.push_back({{"session", t.session}, {"share", t.share}, {"since", t.connectedSince}});
    }
    const std::uint32_t refused = full ? code : ERROR_ACCESS_DENIED;
    json j = Head(id);
    j["reading"] = {{"result", code},
                    {"taken_at", r.takenAt},
                    {"sessions502", {{"result", refused}, {"rows", std::move(s502)}}},
                    {"sessions10", {{"result", code}, {"rows", std::move(s10)}}},
                    {"files", {{"result", refused}, {"rows", std::move(files)}}},
                    {"trees", std::move(trees)},
                    {"diag", r.result.detail}};
    return Line(j);
}

// A code of 0 is written too: the presence of "code" is what makes this an answer for ParseAnswer.
std::string CodeAnswer(const std::optional<std::int64_t>& id, std::uint32_t code, const std::string& diag)
{
    json j = Head(id);
    j["code"] = code;
    j["diag"] = diag;
    return Line(j);
}

// The id may be missing here, namely when the request could not be read far enough to find it.
std::string ErrorAnswer(const std::optional<std::int64_t>& id, const std::string& error, const std::string& message)
{
    json j = Head(id);
    j["error"] = error;
    j["message"] = message;
    return Line(j);
}

namespace {

// Hands each row to the callback and stops at the first that is not an object or is turned down.
// Rows accepted before that stay wherever the callback put them, so on false the caller has to
// discard its list. An empty list is fine.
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

// A moment in Unix seconds. Beyond a span no clock reaches it is not taken,
// so that differences between moments never overflow.
std::optional<std::int64_t> Seconds(const json& o, const char* key)
{
    // 2^40 seconds is roughly 34,800 years. Both ends are excluded, so the difference of two such
    // moments stays below 2^41.
    constexpr std::int64_t kSpan = std::int64_t(1) << 40;
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer())
        return std::nullopt;
    // Compared while still unsigned: a number past the signed maximum would come out negative and
    // might then pass for a moment in the past.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() < std::uint64_t(kSpan) ? std::optional<std::int64_t>(it->get<std::int64_t>())
                                                               : std::nullopt;
    const std::int64_t v = it->get<std::int64_t>();
    return v > -kSpan && v < kSpan ? std::optional<std::int64_t>(v) : std::nullopt;
}

// A session row of either list. A service that sends no "since" (older
// ones) gives the seconds connected alone: the session is then taken as
// connected that long before the reading.
bool SessionOfJson(const json& o, std::int64_t takenAt, bool counted, Session& s)
{
    auto c = Text(o, "cname"), u = Text(o, "user");
    auto time = U32(o, "time");
    // The plain list carries no count of open files, so a 0 stands in and the check below does not
    // refuse the row for it.
    auto opens = counted ? U32(o, "opens") : std::optional<std::uint32_t>(0);
    if (!c || !u || !time || !opens)
        return false;
    s.shownName = *c;
    s.user = *u;
    s.openCount = *opens;
    // With a reading taken at 1000 and a time of 60, a row without "since" counts as connected at
    // 940.
    s.connectedSince = Seconds(o, "since").value_or(takenAt - std::int64_t(*time));
    // From here on a field that is missing or of the wrong type does not refuse the row: texts
    // become empty, and the computer falls back to the shown name.
    s.peerAddress = Text(o, "peer").value_or("");
    s.id = Text(o, "id").value_or("");
    s.computer = Text(o, "computer").value_or(s.shownName);
    const auto port = U32(o, "port").value_or(0);
    // A port out of range becomes 0 instead of being cut to 16 bits, where 65981 would pass for
    // 445.
    s.peerPort = port > 65535 ? 0 : static_cast<std::uint16_t>(port);
    s.protocol = Text(o, "protocol").value_or("");
    s.encryption = Text(o, "encryption").value_or("");
    s.signing = Text(o, "signing").value_or("");
    return true;
}

// Fills a full and a plain reading side by side and picks one at the end by the result of
// sessions502: 0 takes the full one, 5 the plain one, and any other code makes an unreadable
// reading. nullopt means the message was malformed; a reading the server refused is still a
// Reading and carries its code.
std::optional<Reading> ReadingOfJson(const json& j, std::int64_t receivedAt)
{
    if (!j.is_object())
        return std::nullopt;
    const auto rc = U32(j, "result");
    if (!rc)
        return std::nullopt;
    const auto s502 = j.find("sessions502"), s10 = j.find("sessions10"), files = j.find("files");
    if (s502 == j.end() || s10 == j.end() || files == j.end())
        return std::nullopt;
    Reading full, plain;
    // Set before the rows are read, because SessionOfJson counts back from it. The time of receipt
    // stands in when the service sent no usable one.
    full.takenAt = plain.takenAt = Seconds(j, "taken_at").value_or(receivedAt);
    plain.level = ReadingLevel::Restricted;
    std::uint32_t result502 = 0, result10 = 0, resultFiles = 0;
    // All three lists must be well formed, even those a restricted reading leaves empty, and one
    // bad row refuses the whole answer.
    const bool ok = Rows(*s502, result502,
                         [&](const json& o) {
                             Session s;
                             if (!SessionOfJson(o, full.takenAt, true, s))
                                 return false;
                             full.sessions.push_back(std::move(s));
                             return true;
                         }) &&
                    Rows(*s10, result10,
                         [&](const json& o) {
                             Session s;
                             if (!SessionOfJson(o, plain.takenAt, false, s))
                                 return false;
                             plain.sessions.push_back(std::move(s));
                             return true;
                         }) &&
                    Rows(*files, resultFiles, [&](const json& o) {
                        OpenFile f;
                        auto id = U32(o, "id");
                        auto p = Text(o, "path"), u = Text(o, "user");
                        if (!id || !p || !u)
                            return false;
                        f.id = *id;
                        f.path = *p;
                        f.user = *u;
                        f.session = Text(o, "session").value_or("");
                        f.openedAt = Seconds(o, "opened_at").value_or(0);
                        full.files.push_back(std::move(f));
                        return true;
                    });
    if (!ok)
        return std::nullopt;
    const std::string diag = Text(j, "diag").value_or("");
    if (result502 == 0) {
        // Trees may be absent, which leaves the list empty. If the list is there, each entry needs
        // a session and a share, or the answer is refused.
        if (const auto t = j.find("trees"); t != j.end() && t->is_array())
            for (const json& o : *t) {
                if (!o.is_object())
                    return std::nullopt;
                auto session = Text(o, "session"), share = Text(o, "share");
                if (!session || !share)
                    return std::nullopt;
                full.trees.push_back({*session, *share, Seconds(o, "since").value_or(0)});
            }
        // The files are of the same moment: a list refused on its own makes
        // the reading say nothing.
        if (resultFiles != 0)
            return UnreadableReading(resultFiles, diag);
        return full;
    }
    // Refusal of the full list alone marks a restricted reading, and the plain list's own result
    // then says whether it worked. A full reading that itself failed with 5 arrives here too and
    // comes out as restricted, with result 5.
    if (result502 == ERROR_ACCESS_DENIED) {
        plain.result = Result{result10, result10 == 0 ? std::string() : diag};
        // Rows sent along with a failure are dropped, so a failed reading shows no sessions.
        if (result10 != 0)
            plain.sessions.clear();
        return plain;
    }
    Reading failed = UnreadableReading(result502, diag);
    failed.takenAt = full.takenAt;
    return failed;
}

}  // namespace

// Gives nullopt for whatever is not a well-formed answer of this protocol version. receivedAt is
// used only where a reading does not say when it was taken.
std::optional<Answer> ParseAnswer(std::string_view line, std::int64_t receivedAt)
{
    const json j = json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto v = U32(j, "v");
    if (!v || *v != kProtocolVersion)
        return std::nullopt;
    Answer a;
    a.id = IdOf(j);
    // An error ends the parsing: other fields in the same message are not looked at, and the id is
    // already set for matching it to its request.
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
        a.reading = ReadingOfJson(*it, receivedAt);
        if (!a.reading)
            return std::nullopt;
    }
    // Presence and value are tested apart: a "code" that is there but is not an unsigned 32-bit
    // number refuses the answer, while 0 is an ordinary code.
    if (const auto it = j.find("code"); it != j.end()) {
        a.code = U32(j, "code");
        if (!a.code)
            return std::nullopt;
        a.diag = Text(j, "diag").value_or("");
    }
    // These are optionals, so a code of 0 counts as present. An object with the right version but
    // none of the three says nothing and is refused.
    if (!a.access && !a.reading && !a.code)
        return std::nullopt;
    return a;
}

}  // namespace vardolin::service
