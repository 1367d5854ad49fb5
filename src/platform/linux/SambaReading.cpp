#include "platform/linux/SambaReading.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string_view>

#include "platform/Win32Errors.h"
#include "platform/linux/SambaConfig.h"
#include "platform/linux/SambaServer.h"

namespace vardolin::platform::samba {
namespace {

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Tue Dec 22 08:35:26 2026" (asctime's form, the day padded with a blank
// or a zero), in Unix seconds of UTC.
constexpr std::size_t kTimeLength = 24;
// The length is tested before any position is looked at, and every later substr relies on it. out
// is written only on success.
bool ReadAscTime(std::string_view t, std::int64_t& out)
{
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (t.size() != kTimeLength || t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':' ||
        t[19] != ' ')
        return false;
    if (std::find(std::begin(kDays), std::end(kDays), t.substr(0, 3)) == std::end(kDays))
        return false;
    const auto month = std::find(std::begin(kMonths), std::end(kMonths), t.substr(4, 3));
    if (month == std::end(kMonths))
        return false;
    // A blank at position 8 means a one-digit day at position 9: " 5" gives 5, as "05" does.
    const std::string_view day = t[8] == ' ' ? t.substr(9, 1) : t.substr(8, 2);
    if (!AllDigits(day) || !AllDigits(t.substr(11, 2)) || !AllDigits(t.substr(14, 2)) || !AllDigits(t.substr(17, 2)) ||
        !AllDigits(t.substr(20, 4)))
        return false;
    const auto num = [](std::string_view s) {
        int v = 0;
        for (char c : s)
            v = v * 10 + (c - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = num(t.substr(20, 4)) - 1900;
    tm.tm_mon = static_cast<int>(month - std::begin(kMonths));
    tm.tm_mday = num(day);
    tm.tm_hour = num(t.substr(11, 2));
    tm.tm_min = num(t.substr(14, 2));
    tm.tm_sec = num(t.substr(17, 2));
    // A second of 60 is let through for a leap second; timegm carries it into the next minute.
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    out = static_cast<std::int64_t>(timegm(&tm));
    return true;
}

// The next blank-separated word of line from pos; pos moves past the blanks
// after it. Empty at the end of the line.
std::string_view Word(std::string_view line, std::size_t& pos)
{
    // For "12   0" and pos 0 the word is "12" and pos ends at 5, on the next word. A line that
    // starts with a blank gives an empty first word, which ReadLine's pid test refuses.
    const std::size_t b = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    const std::string_view w = line.substr(b, pos - b);
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return w;
}

// The last time read: the opens of a listing come in runs of one second.
struct LastTime {
    std::string_view text;
    std::int64_t value = 0;
};

bool ReadLine(std::string_view line, const std::vector<std::string>& sharePaths, Open& o, std::string& why,
              LastTime& last)
{
    constexpr std::string_view kGap = "   ";
    std::size_t pos = 0;
    const std::string_view pid = Word(line, pos);
    const std::string_view uid = Word(line, pos);
    const std::string_view deny = Word(line, pos);
    const std::string_view access = Word(line, pos);
    const std::string_view rw = Word(line, pos);
    const std::string_view oplock = Word(line, pos);
    // A clustered server writes "vnn:pid": not read here.
    if (!AllDigits(pid) || pid.size() > 10) {
        why = "an open's pid does not read";
        return false;
    }
    if (!(AllDigits(uid) || uid == "-1") || uid.size() > 10 || deny.rfind("DENY_", 0) != 0 || access.size() < 3 ||
        access.substr(0, 2) != "0x" || rw.empty() || oplock.empty()) {
        why = "an open's columns do not read";
        return false;
    }
    const std::string_view rest = line.substr(pos);
    if (rest.size() < kTimeLength + kGap.size() || rest.substr(rest.size() - kTimeLength - kGap.size(), 3) != kGap) {
        why = "an open's line does not end in its time";
        return false;
    }
    const std::string_view time = rest.substr(rest.size() - kTimeLength);
    if (time == last.text) {
        o.openedAt = last.value;
    } else if (ReadAscTime(time, o.openedAt)) {
        last = {time, o.openedAt};
    } else {
        why = "an open's line does not end in its time";
        return false;
    }
    const std::string_view middle = rest.substr(0, rest.size() - kTimeLength - kGap.size());
    const std::string* share = nullptr;
    for (const std::string& p : sharePaths) {
        if (middle.size() > p.size() + kGap.size() && middle.substr(0, p.size()) == p &&
            middle.substr(p.size(), kGap.size()) == kGap) {
            if (share && *share != p) {
                why = "an open's line fits two share paths";
                return false;
            }
            share = &p;
        }
    }
    if (!share) {
        why = "an open's share path is not in the configuration";
        return false;
    }
    const std::string_view name = middle.substr(share->size() + kGap.size());
    std::from_chars(pid.data(), pid.data() + pid.size(), o.server.pid);
    std::from_chars(uid.data(), uid.data() + uid.size(), o.uid);
    o.path.reserve(share->size() + 1 + name.size());
    o.path.assign(*share).append(1, '/').append(name);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        o.path = ToValidUtf8(o.path);
    return true;
}

std::uint32_t ExitResult(const ProcessResult& r, const std::string& what, bool asRoot, std::string& diag)
{
    if (!r.started) {
        // The tool is there (it was found on the path): a start that failed
        // (no memory, too many processes, the file being replaced) is a
        // failed reading, not a server that does not run.
        diag = std::string("smbstatus could not be started: ") + std::strerror(r.spawnError);
        return NERR_InternalError;
    }
    if (r.timedOut) {
        diag = "smbstatus " + what + " did not finish in time";
        return ERROR_INVALID_DATA;
    }
    if (r.exitStatus != 0) {
        Snapshot unused;
        return ResultOfStatus(r.exitStatus, "", r.err, asRoot, unused, diag);
    }
    return NERR_Success;
}

}  // namespace

namespace {

std::vector<std::string> KnownPaths(const std::map<std::string, std::string>& paths)
{
    std::vector<std::string> out;
    for (auto [share, path] : paths) {
        if (path.empty() || path[0] != '/' || path.find('%') != std::string::npos)
            continue;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(path);
    }
    return out;
}

// Collects each share's path, the last one said.
ConfigParameter PathsInto(std::map<std::string, std::string>& paths)
{
    return [&paths](const std::string& section, const std::string& key, const std::string& value) {
        if ((key == "path" || key == "directory") && section != "global")
            paths[section] = value;
    };
}

}  // namespace

std::vector<std::string> SharePathsFromText(const std::string& text, const std::string& configPath, int depth)
{
    std::map<std::string, std::string> paths;  // share -> path
    ForEachParameter(text, configPath, PathsInto(paths), depth);
    return KnownPaths(paths);
}

std::vector<std::string> SharePaths(const ConfigText& config)
{
    std::map<std::string, std::string> paths;
    ForEachParameter(config, PathsInto(paths));
    return KnownPaths(paths);
}

std::vector<std::string> SharePaths(const std::string& configPath) { return SharePaths(ReadConfig(configPath)); }

bool ParseLockedFiles(std::string_view text, const std::vector<std::string>& sharePaths, std::vector<Open>& out,
                      std::string& why)
{
    out.clear();
    const std::string_view all = text;
    enum { Before, Header, Rule, Rows, After } state = Before;
    out.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')));
    LastTime last;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) {
            // smbstatus ends every line: a last line without one was cut off.
            why = "the listing is cut off";
            out.clear();
            return false;
        }
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        switch (state) {
        case Before:
            if (line.empty())
                continue;
            if (line == "No locked files") {
                state = After;
                continue;
            }
            if (line != "Locked files:")
                break;
            state = Header;
            continue;
        case Header:
            if (line.rfind("Pid ", 0) != 0 || line.find("SharePath") == std::string_view::npos)
                break;
            state = Rule;
            continue;
        case Rule:
            if (line.empty() || line.find_first_not_of('-') != std::string_view::npos)
                break;
            state = Rows;
            continue;
        case Rows:
            if (line.empty()) {
                state = After;
                continue;
            }
            {
                Open o;
                if (!ReadLine(line, sharePaths, o, why, last)) {
                    out.clear();
                    return false;
                }
                out.push_back(std::move(o));
            }
            continue;
        case After:
            if (line.empty())
                continue;
            break;
        }
        // Any other line: a name with a line break in it leaves half a line
        // here, so the listing as a whole is not trusted.
        why = state == After ? "text after the listing" : "the listing's head does not read";
        out.clear();
        return false;
    }
    // With no opens smbstatus prints an empty line (and "No locked files" to
    // standard error; nothing at all when the server never had a client).
    // A listing ends with an empty line: without it the text may have been
    // cut off at the end of a line.
    if (state != After && state != Before) {
        why = "the listing is incomplete";
        out.clear();
        return false;
    }
    return true;
}

void SplitPlainText(const std::string& text, std::string_view& head, std::string_view& listing)
{
    const std::string_view all = text;
    constexpr std::string_view kMark = "\nLocked files:\n";
    const std::size_t at = all.find(kMark);
    if (at == std::string_view::npos) {
        head = all;
        listing = {};
        return;
    }
    // The listing begins with the empty line before its title, as `-L`
    // alone prints it.
    head = all.substr(0, at + 1);
    listing = all.substr(at);
}

namespace {

// The rows of the table whose header line begins with title: the lines
// after its rule of dashes up to the first empty line. False when there is
// no such table.
bool TableRows(std::string_view text, std::string_view title, std::vector<std::string_view>& rows)
{
    rows.clear();
    enum { Before, Rule, Rows } state = Before;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        switch (state) {
        case Before:
            if (line.substr(0, title.size()) == title)
                state = Rule;
            break;
        case Rule:
            if (line.empty() || line.find_first_not_of('-') != std::string_view::npos)
                return false;
            state = Rows;
            break;
        case Rows:
            if (line.empty())
                return true;
            rows.push_back(line);
            break;
        }
    }
    return false;  // no table, or one not ended by an empty line
}

bool HasWord(std::string_view line, std::string_view word)
{
    for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        const bool before = at == 0 || line[at - 1] == ' ';
        const bool after = at + word.size() == line.size() || line[at + word.size()] == ' ';
        if (before && after)
            return true;
    }
    return false;
}

}  // namespace

bool HeadTellsOf(std::string_view head, const std::vector<Session>& sessions, const std::vector<Tcon>& tcons)
{
    std::vector<std::string_view> rows;
    if (!TableRows(head, "PID ", rows) || rows.size() != sessions.size())
        return false;
    std::map<std::uint64_t, std::vector<std::string_view>> byPid;
    for (std::string_view row : rows) {
        std::size_t pos = 0;
        const std::string_view pid = Word(row, pos);
        if (!AllDigits(pid) || pid.size() > 10)
            return false;
        byPid[std::stoull(std::string(pid))].push_back(row);
    }
    for (const Session& s : sessions) {
        auto it = byPid.find(s.server.pid);
        if (it == byPid.end())
            return false;
        const std::string host = "(" + s.hostname + ")";
        auto& of = it->second;
        const auto row = std::find_if(of.begin(), of.end(),
                                      [&](std::string_view r) { return r.find(host) != std::string_view::npos; });
        if (row == of.end())
            return false;
        of.erase(row);  // each line tells of one session
    }
    if (!TableRows(head, "Service ", rows) || rows.size() != tcons.size())
        return false;
    return std::all_of(tcons.begin(), tcons.end(), [&](const Tcon& t) {
        const std::string pid = std::to_string(t.server.pid);
        return std::any_of(rows.begin(), rows.end(), [&](std::string_view r) { return HasWord(r, pid); });
    });
}

bool SmbdProcessAlive(std::uint64_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return stat.compare(open + 1, close - open - 1, "smbd") == 0 && state != 'Z' && state != 'X';
}

ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot)
{
    TextReading once;
    once.alive = SmbdProcessAlive;
    return ReadSnapshot(run, sharePaths, previousOpens, asRoot, once);
}

ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot, TextReading& carried)
{
    ReadingResult res;
    if (previousOpens < kTextListingFrom) {
        res.route = ReadingRoute::OneJson;
        carried.known = false;
        const ProcessResult r = run({"--json"});
        if ((res.code = ExitResult(r, "--json", asRoot, res.diag)) != NERR_Success)
            return res;
        res.code = ResultOfStatus(0, r.out, r.err, asRoot, res.snap, res.diag);
        return res;
    }

    // The opens first: a session that ends before the sessions are read took
    // its opens with it, so every open's process is then still found below
    // unless it ended in between (that reading falls back to JSON).
    const ProcessResult plain = run({"-f"});
    if ((res.code = ExitResult(plain, "-f", asRoot, res.diag)) != NERR_Success)
        return res;
    const std::int64_t now = carried.now ? carried.now() : static_cast<std::int64_t>(std::time(nullptr));
    std::string_view head, listing;
    SplitPlainText(plain.out, head, listing);

    Answer sessions, tcons;
    if (carried.known && head == carried.head) {
        res.route = ReadingRoute::Text;
        sessions.sessions = carried.sessions;
        tcons.tcons = carried.tcons;
    } else {
        res.route = ReadingRoute::Sections;
        carried.known = false;
        for (auto [args, into] : {std::pair{std::vector<std::string>{"--json", "-p", "-f"}, &sessions},
                                  std::pair{std::vector<std::string>{"--json", "-S", "-f"}, &tcons}}) {
            const ProcessResult r = run(args);
            if ((res.code = ExitResult(r, args[1], asRoot, res.diag)) != NERR_Success)
                return res;
            std::string why;
            if (!ParseAnswer(r.out, *into, why) || !WholeAnswer(into->timestamp, why)) {
                res.diag = "smbstatus --json " + args[1] + ": " + why;
                res.code = ERROR_INVALID_DATA;
                return res;
            }
        }
        // Answers of another moment than the text's are used for this
        // reading only.
        if (HeadTellsOf(head, sessions.sessions, tcons.tcons)) {
            carried.known = true;
            carried.head = head;
            carried.sessions = sessions.sessions;
            carried.tcons = tcons.tcons;
        }
    }

    // None of these runs checked whether each entry's process still runs:
    // an smbd that died leaves its entries until they are cleaned up.
    std::map<std::uint64_t, bool> aliveAt;
    const auto gone = [&](std::uint64_t pid) {
        if (!carried.alive)
            return false;
        auto it = aliveAt.find(pid);
        if (it == aliveAt.end())
            it = aliveAt.emplace(pid, carried.alive(pid)).first;
        return !it->second;
    };
    std::erase_if(sessions.sessions, [&](const Session& s) { return gone(s.server.pid); });
    std::erase_if(tcons.tcons, [&](const Tcon& t) { return gone(t.server.pid); });

    std::vector<Open> opens;
    std::string why;
    bool textReads = ParseLockedFiles(listing, sharePaths, opens, why);
    if (textReads) {
        std::erase_if(opens, [&](const Open& o) { return gone(o.server.pid); });
        // The text names the process by pid only; its unique id is that of
        // the sessions and tree connections of the same pid.
        std::map<std::uint64_t, std::uint64_t> unique;
        for (const Session& s : sessions.sessions)
            unique.emplace(s.server.pid, s.server.uniqueId);
        for (const Tcon& t : tcons.tcons)
            unique.emplace(t.server.pid, t.server.uniqueId);
        for (Open& o : opens) {
            const auto it = unique.find(o.server.pid);
            if (it == unique.end()) {
                textReads = false;
                why = "an open's process " + std::to_string(o.server.pid) + " has no session";
                break;
            }
            o.server.uniqueId = it->second;
        }
    }
    if (!textReads) {
        res.route = ReadingRoute::SectionsJsonL;
        res.diag = "smbstatus -f: " + why + "; read as JSON";
        const ProcessResult r = run({"--json", "-L", "-f"});
        std::string exitDiag;
        if ((res.code = ExitResult(r, "-L", asRoot, exitDiag)) != NERR_Success) {
            res.diag = exitDiag;
            return res;
        }
        Answer files;
        if (!ParseAnswer(r.out, files, why) || !WholeAnswer(files.timestamp, why)) {
            res.diag = "smbstatus --json -L: " + why;
            res.code = ERROR_INVALID_DATA;
            return res;
        }
        opens = std::move(files.opens);
        std::erase_if(opens, [&](const Open& o) { return gone(o.server.pid); });
    }
    res.snap = Assemble(now, std::move(sessions.sessions), tcons.tcons, std::move(opens));
    res.code = NERR_Success;
    return res;
}

}  // namespace vardolin::platform::samba
