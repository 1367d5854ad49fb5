/*
 * Turns the JSON text of an smbstatus run into a Snapshot whose sessions, tree connections and
 * opens are sorted and joined. ParseStatus drives two stages: ParseAnswer repairs the encoding,
 * parses the text and copies its sections into flat records, then Assemble drops unfinished
 * logins, sorts, and links connections and opens to their sessions. Inside the reader a wrong
 * shape is raised as an exception, which ParseAnswer turns into false and a reason. No state is
 * kept between calls. SecondsConnected works later, on a session that Assemble has already given
 * its connection time.
 */
#include "platform/linux/SambaStatus.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <type_traits>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace vardolin::platform::samba {
namespace {

// The plain type keeps an object's members in a tree: reading is linear-
// logarithmic in the answer's size. (The ordered type finds each member by a
// linear search, quadratic on a server with thousands of opens.) Nothing
// here depends on the answer's member order: Assemble sorts.
using Json = nlohmann::json;

// Raised inside the reader for an answer of the wrong shape; never leaves it.
struct BadShape {
    std::string why;
};

// Being noreturn, this may stand as the last statement of a function that returns a value, as
// Unsigned and Signed use it.
[[noreturn]] void Bad(const std::string& why) { throw BadShape{why}; }

// The pointer leads into obj and lives no longer than it does. A member holding JSON null is found
// like any other, so callers that treat null as missing must test for it themselves.
const Json* Member(const Json& obj, const char* name)
{
    auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

// The cipher of a session's encryption or signing part; "-" (none), a
// missing part or one of another shape is "".
std::string Cipher(const Json& session, const char* part)
{
    const Json* p = Member(session, part);
    if (!p || !p->is_object())
        return {};
    const Json* c = Member(*p, "cipher");
    if (!c || !c->is_string() || c->get<std::string>() == "-")
        return {};
    return c->get<std::string>();
}

// smbstatus writes ids as decimal strings and counters as numbers; both forms
// are read, anything else is a fault of the answer.
std::uint64_t Unsigned(const Json& v, const char* what)
{
    // The parser stores non-negative integers as unsigned, so this branch takes the usual case.
    // is_number_integer is true for both kinds, which is why it is asked second. A number with a
    // fraction matches neither and ends in Bad.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < 0)
            Bad(std::string(what) + " is negative");
        return static_cast<std::uint64_t>(i);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::uint64_t out = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole text must be used up: "12a" stops before the "a" and is refused, as are "",
        // "-1" and a value too large for 64 bits.
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty())
            return out;
    }
    Bad(std::string(what) + " is not a number");
}

std::int64_t Signed(const Json& v, const char* what)
{
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Without this test a value above INT64_MAX would turn negative in the conversion, and
        // LoggingIn would then take the uid for that of an unfinished login and drop the session.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            Bad(std::string(what) + " is out of range");
        return v.get<std::int64_t>();
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::int64_t out = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty())
            return out;
    }
    Bad(std::string(what) + " is not a number");
}

// For members an answer cannot do without: absence fails the whole answer, not just the one
// record. The reference leads into obj, so the document must outlive it.
const Json& Need(const Json& obj, const char* name, const char* where)
{
    const Json* v = Member(obj, name);
    if (!v)
        Bad(std::string(where) + " has no " + name);
    return *v;
}

std::string Text(const Json& obj, const char* name, const char* where)
{
    const Json& v = Need(obj, name, where);
    if (!v.is_string())
        Bad(std::string(where) + "." + name + " is not a text");
    return v.get<std::string>();
}

// A section is an object of objects; a missing one is empty.
const Json* Section(const Json& root, const char* name)
{
    const Json* s = Member(root, name);
    if (!s || s->is_null())
        return nullptr;
    if (!s->is_object())
        Bad(std::string(name) + " is not an object");
    // Checking the entries here, before a record is read, lets the loops in ParseAnswer look up
    // members of an entry without testing its type again.
    for (const auto& [k, v] : s->items())
        if (!v.is_object())
            Bad(std::string(name) + " entry " + k + " is not an object");
    return s;
}

ServerId ReadServerId(const Json& obj, const char* where)
{
    const Json& sid = Need(obj, "server_id", where);
    if (!sid.is_object())
        Bad(std::string(where) + ".server_id is not an object");
    ServerId id;
    id.pid = Unsigned(Need(sid, "pid", where), "pid");
    // Optional, so a missing unique_id leaves the field at its default; one that is present but
    // unreadable still fails the answer.
    if (const Json* u = Member(sid, "unique_id"))
        id.uniqueId = Unsigned(*u, "unique_id");
    return id;
}

// Either sign is enough. Assemble removes such sessions before it joins anything to them.
bool LoggingIn(const Session& s) { return s.uid < 0 || s.username == "(auth in progress)"; }

// ok is only ever cleared, not set, so a caller can start it at true, read several fields with the
// same flag and test it once at the end. The 0 returned on failure means nothing by itself.
int Digits(const std::string& s, std::size_t pos, std::size_t n, bool& ok)
{
    int v = 0;
    if (pos + n > s.size()) {
        ok = false;
        return 0;
    }
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted by 399 first to round down:
    // year -1 falls in era -1 as year 399 of it, keeping yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the year becomes 1969, era 4, yoe 369,
    // doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The position after "YYYY-MM-DDThh:mm:ss[.frac]", or npos.
std::size_t EndOfClock(const std::string& t)
{
    // The length is tested first, which keeps the fixed positions after it in bounds. Only the
    // separators are checked here; ParseIsoTime checks the digits.
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
        return std::string::npos;
    std::size_t p = 19;
    if (p < t.size() && t[p] == '.') {
        ++p;
        while (p < t.size() && t[p] >= '0' && t[p] <= '9')
            ++p;
    }
    return p;
}

}  // namespace

// The offset is in minutes east of UTC: "+05:30" gives 330 and "-0800" gives -480. A time with no
// zone gives nullopt, which is different from the 0 of "Z".
std::optional<int> IsoOffsetMinutes(const std::string& t)
{
    const std::size_t p = EndOfClock(t);
    if (p == std::string::npos || p >= t.size())
        return std::nullopt;
    if (t[p] == 'Z' && p + 1 == t.size())
        return 0;
    if (t[p] != '+' && t[p] != '-')
        return std::nullopt;
    bool ok = true;
    const int hh = Digits(t, p + 1, 2, ok);
    std::size_t q = p + 3;
    if (q < t.size() && t[q] == ':')
        ++q;
    const int mm = Digits(t, q, 2, ok);
    // The minutes must end the text, so trailing characters are refused. An offset of hours alone,
    // such as "+05", fails too, because Digits finds no minutes and clears ok.
    if (!ok || q + 2 != t.size() || hh > 23 || mm > 59)
        return std::nullopt;
    const int off = hh * 60 + mm;
    return t[p] == '-' ? -off : off;
}

// A reference offset overrides the one written in the text and also serves a text that has none.
// With a reference of 120, "12:00:00+01:00" is read as 10:00 UTC, not 11:00. Without a reference,
// a text lacking a zone gives nullopt.
std::optional<std::int64_t> ParseIsoTime(const std::string& t, const std::optional<int>& referenceOffset)
{
    const std::size_t p = EndOfClock(t);
    if (p == std::string::npos)
        return std::nullopt;
    bool ok = true;
    const int y = Digits(t, 0, 4, ok), mo = Digits(t, 5, 2, ok), d = Digits(t, 8, 2, ok);
    const int h = Digits(t, 11, 2, ok), mi = Digits(t, 14, 2, ok), s = Digits(t, 17, 2, ok);
    // Second 60 is let through for leap seconds; the arithmetic below makes it the same moment as
    // second 0 of the next minute.
    if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::optional<int> off = IsoOffsetMinutes(t);
    if (referenceOffset && (!off || *off != *referenceOffset))
        off = referenceOffset;
    if (!off)
        return std::nullopt;
    const std::int64_t local = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                               h * 3600 + mi * 60 + s;
    return local - static_cast<std::int64_t>(*off) * 60;
}

// The JSON reader refuses text that is not UTF-8, and one client's file name
// in another encoding would then hide every session of the server. Each byte
// that is not part of valid UTF-8 becomes U+FFFD before the answer is read,
// so such a name is shown, logged and matched in the same replaced form.
std::string ToValidUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        std::size_t len = 0;
        // The narrowed ranges below shut out overlong forms (after E0 and F0), surrogates (after
        // ED) and code points above U+10FFFF (after F4). Lead bytes that fit no branch keep len at
        // 0 and are replaced.
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = k == 1 ? (p[i + 1] >= lo && p[i + 1] <= hi) : (p[i + k] & 0xC0) == 0x80;
        if (ok) {
            i += len;
            continue;
        }
        out.append(text, copied, i - copied);
        out += "\xEF\xBF\xBD";
        // Only the offending byte is skipped, so the bytes after it are tried again as starts. In
        // the bytes 61 E9 62, E9 is replaced and the "b" after it survives.
        copied = ++i;
    }
    // Each replacement moves copied to at least 1, so 0 means that nothing was replaced.
    if (copied == 0)
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

// On false, out is empty and why holds the reason; on true, why is left as it was. The records
// come out in the document's order and not yet joined: opens have no session, and sessions have no
// connection time or open count.
bool ParseAnswer(const std::string& json, Answer& out, std::string& why)
{
    out = Answer{};
    // With exceptions switched off, a syntax error gives a discarded value instead of a throw, so
    // it can be handled before the try block.
    Json root = Json::parse(ToValidUtf8(json), nullptr, false);
    if (root.is_discarded()) {
        why = "the answer is not JSON";
        return false;
    }
    try {
        if (!root.is_object())
            Bad("the answer is not an object");

        std::optional<int> refOffset;
        // This comes ahead of the sections because the times of tcons and opens are read with this
        // offset. A missing or unreadable timestamp is no failure here; WholeAnswer judges that
        // afterwards.
        if (const Json* ts = Member(root, "timestamp"); ts && ts->is_string()) {
            refOffset = IsoOffsetMinutes(ts->get<std::string>());
            out.timestamp = ParseIsoTime(ts->get<std::string>(), std::nullopt);
        }

        if (const Json* sessions = Section(root, "sessions")) {
            out.sessions.reserve(sessions->size());
            for (const auto& [key, s] : sessions->items()) {
                Session rec;
                // The entry's key stands in as the id unless the entry carries a session_id text
                // of its own.
                rec.sessionId = key;
                if (const Json* id = Member(s, "session_id"); id && id->is_string())
                    rec.sessionId = id->get<std::string>();
                rec.server = ReadServerId(s, "session");
                rec.uid = Signed(Need(s, "uid", "session"), "uid");
                rec.username = Text(s, "username", "session");
                rec.remoteMachine = Text(s, "remote_machine", "session");
                if (const Json* hn = Member(s, "hostname"); hn && hn->is_string())
                    rec.hostname = hn->get<std::string>();
                if (const Json* d = Member(s, "session_dialect"); d && d->is_string())
                    rec.dialect = d->get<std::string>();
                rec.encryption = Cipher(s, "encryption");
                rec.signing = Cipher(s, "signing");
                out.sessions.push_back(std::move(rec));
            }
        }

        if (const Json* tcons = Section(root, "tcons")) {
            out.tcons.reserve(tcons->size());
            for (const auto& [key, t] : tcons->items()) {
                Tcon rec;
                rec.sessionId = Text(t, "session_id", "tcon");
                rec.server = ReadServerId(t, "tcon");
                if (const Json* sv = Member(t, "service"); sv && sv->is_string())
                    rec.share = sv->get<std::string>();
                // A time that does not parse leaves connectedAt empty, and Assemble then ignores
                // it when looking for the session's earliest connection.
                if (const Json* at = Member(t, "connected_at"); at && at->is_string())
                    rec.connectedAt = ParseIsoTime(at->get<std::string>(), refOffset);
                out.tcons.push_back(std::move(rec));
            }
        }

        if (const Json* files = Section(root, "open_files")) {
            for (const auto& [path, f] : files->items()) {
                const Json* opens = Member(f, "opens");
                // A file entry without opens adds no record, since the result lists opens and not
                // files.
                if (!opens || opens->is_null())
                    continue;
                if (!opens->is_object())
                    Bad("opens of " + path + " is not an object");
                std::string full = path;
                // The key is normally the full path. When it is empty the path is put together
                // from service_path and filename, and stays empty unless both are texts.
                if (full.empty()) {
                    const Json* sp = Member(f, "service_path");
                    const Json* fn = Member(f, "filename");
                    if (sp && sp->is_string() && fn && fn->is_string())
                        full = sp->get<std::string>() + "/" + fn->get<std::string>();
                }
                for (const auto& [okey, o] : opens->items()) {
                    if (!o.is_object())
                        Bad("open " + okey + " is not an object");
                    Open rec;
                    rec.path = full;
                    rec.server = ReadServerId(o, "open");
                    rec.uid = Signed(Need(o, "uid", "open"), "uid");
                    // Not kept (the text listing lacks it), but an open
                    // without one is not an answer smbstatus gives.
                    (void)Unsigned(Need(o, "share_file_id", "open"), "share_file_id");
                    // The text listing gives whole seconds: so does this.
                    if (const Json* at = Member(o, "opened_at"); at && at->is_string())
                        if (const auto when = ParseIsoTime(at->get<std::string>(), refOffset))
                            rec.openedAt = *when;
                    out.opens.push_back(std::move(rec));
                }
            }
        }
    } catch (const BadShape& b) {
        // Records read before the fault are thrown away, so a caller cannot take half an answer
        // for a full one.
        out = Answer{};
        why = b.why;
        return false;
    } catch (const nlohmann::json::exception& e) {
        out = Answer{};
        why = e.what();
        return false;
    }
    return true;
}

namespace {
// Session ids are decimal texts: a shorter one is the smaller number.
bool IdLess(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }
}  // namespace

// Connections that match no remaining session are left out of the result, whereas opens that match
// none are kept without one.
Snapshot Assemble(std::optional<std::int64_t> timestamp, std::vector<Session> sessions, const std::vector<Tcon>& tcons,
                  std::vector<Open> opens)
{
    Snapshot out;
    out.timestamp = timestamp;
    // Done before the joins, so that connections and opens cannot attach to a session that will
    // not be shown.
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), LoggingIn), sessions.end());
    // The binary search in ofProcess depends on pid being the first key here. The later keys
    // decide which session comes first among several of one process, and so which one an open is
    // credited to.
    std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        if (a.server.pid != b.server.pid)
            return a.server.pid < b.server.pid;
        if (a.server.uniqueId != b.server.uniqueId)
            return a.server.uniqueId < b.server.uniqueId;
        return IdLess(a.sessionId, b.sessionId);
    });
    // Both values are worked out afresh by the joins below, so whatever the caller passed in has
    // no effect.
    for (Session& s : sessions) {
        s.connectedAt.reset();
        s.numOpens = 0;
    }
    // Sorted by place, then moved once each: an open is too large to be
    // moved about by the sort itself.
    const auto openLess = [](const Open& a, const Open& b) {
        // FileIds::Assign compares opens by the same fields in the same order, which lets it walk
        // a snapshot without sorting it again. Change the two together.
        return std::tie(a.server.pid, a.server.uniqueId, a.uid, a.path, a.openedAt) <
               std::tie(b.server.pid, b.server.uniqueId, b.uid, b.path, b.openedAt);
    };
    if (!std::is_sorted(opens.begin(), opens.end(), openLess)) {
        std::vector<std::size_t> place(opens.size());
        for (std::size_t i = 0; i < place.size(); ++i)
            place[i] = i;
        std::sort(place.begin(), place.end(),
                  [&](std::size_t x, std::size_t y) { return openLess(opens[x], opens[y]); });
        std::vector<Open> sorted;
        sorted.reserve(opens.size());
        // The moves must wait until the sort is over, because its comparison reads the paths
        // through opens.
        for (std::size_t i : place)
            sorted.push_back(std::move(opens[i]));
        opens = std::move(sorted);
    }

    // Sessions sorted by process: each tcon and open finds its process's
    // sessions by a binary search, so joining stays n log n.
    const auto ofProcess = [&](std::uint64_t pid) {
        // equal_range calls the comparison with the session on either side, so the type of the
        // first argument decides which way round to compare.
        return std::equal_range(sessions.begin(), sessions.end(), pid, [](const auto& x, const auto& y) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Session>)
                return x.server.pid < y;
            else
                return x < y.server.pid;
        });
    };
    for (const Tcon& t : tcons) {
        auto [b, e] = ofProcess(t.server.pid);
        for (auto it = b; it != e; ++it) {
            if (it->sessionId != t.sessionId)
                continue;
            // Listing a connection needs the whole server id to match, while the time below needs
            // just the pid and session id. Connections made at 300 and 200 leave the session
            // connected since 200.
            if (it->server == t.server)
                out.tcons.push_back(t);
            if (t.connectedAt && (!it->connectedAt || *t.connectedAt < *it->connectedAt))
                it->connectedAt = t.connectedAt;
        }
    }
    std::sort(out.tcons.begin(), out.tcons.end(), [](const Tcon& a, const Tcon& b) {
        return std::tie(a.server.pid, a.server.uniqueId, a.sessionId, a.share, a.connectedAt) <
               std::tie(b.server.pid, b.server.uniqueId, b.sessionId, b.share, b.connectedAt);
    });
    for (Open& o : opens) {
        auto [b, e] = ofProcess(o.server.pid);
        for (auto it = b; it != e; ++it) {
            // The first match takes the open and the loop stops, so an open is counted in at most
            // one session even when a user has several on the same server id.
            if (it->server == o.server && it->uid == o.uid) {
                // A name the open already has is kept; the session's name only fills a gap.
                if (o.username.empty())
                    o.username = it->username;
                o.sessionId = it->sessionId;
                ++it->numOpens;
                break;
            }
        }
    }
    out.sessions = std::move(sessions);
    out.opens = std::move(opens);
    return out;
}

// An answer without a timestamp still gives true here, so a caller that needs a whole answer must
// also check out.timestamp, as ResultOfStatus does through WholeAnswer.
bool ParseStatus(const std::string& json, Snapshot& out, std::string& why)
{
    out = Snapshot{};
    Answer a;
    if (!ParseAnswer(json, a, why))
        return false;
    out = Assemble(a.timestamp, std::move(a.sessions), a.tcons, std::move(a.opens));
    return true;
}

std::uint32_t SecondsConnected(const Session& s, std::int64_t now,
                               const std::function<std::optional<std::int64_t>(std::uint64_t)>& processStart)
{
    std::optional<std::int64_t> since = s.connectedAt;
    // The process is asked only when no tree connection gave a time, and an empty processStart is
    // allowed.
    if (!since && processStart)
        since = processStart(s.server.pid);
    // An unknown start, or one at or after now when clocks disagree, counts as 0 seconds. This
    // also keeps the difference below positive, so only its upper end needs clamping to 32 bits.
    if (!since || *since >= now)
        return 0;
    const std::int64_t d = now - *since;
    return d > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
}

}  // namespace vardolin::platform::samba
