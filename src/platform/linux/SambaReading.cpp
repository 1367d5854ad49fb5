#include "platform/linux/SambaReading.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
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
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    out = static_cast<std::int64_t>(timegm(&tm));
    return true;
}

// The next blank-separated word of line from pos; pos moves past the blanks
// after it. Empty at the end of the line.
std::string_view Word(std::string_view line, std::size_t& pos)
{
    const std::size_t b = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    const std::string_view w = line.substr(b, pos - b);
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return w;
}

bool ReadLine(std::string_view line, const std::vector<std::string>& sharePaths, Open& o, std::string& why)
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
    if (!(AllDigits(uid) || uid == "-1") || uid.size() > 10 || deny.rfind("DENY_", 0) != 0 ||
        access.size() < 3 || access.substr(0, 2) != "0x" || rw.empty() || oplock.empty()) {
        why = "an open's columns do not read";
        return false;
    }
    const std::string_view rest = line.substr(pos);
    if (rest.size() < kTimeLength + kGap.size() || rest.substr(rest.size() - kTimeLength - kGap.size(), 3) != kGap ||
        !ReadAscTime(rest.substr(rest.size() - kTimeLength), o.openedAt)) {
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
    o.server.pid = std::stoull(std::string(pid));
    o.uid = std::stoll(std::string(uid));
    o.path = ToValidUtf8(*share + "/" + std::string(name));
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

bool ParseLockedFiles(const std::string& text, const std::vector<std::string>& sharePaths, std::vector<Open>& out,
                      std::string& why)
{
    out.clear();
    std::string_view all = text;
    enum { Before, Header, Rule, Rows, After } state = Before;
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
                if (!ReadLine(line, sharePaths, o, why)) {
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

ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot)
{
    ReadingResult res;
    if (previousOpens < kTextListingFrom) {
        res.route = ReadingRoute::OneJson;
        const ProcessResult r = run({"--json"});
        if ((res.code = ExitResult(r, "--json", asRoot, res.diag)) != NERR_Success)
            return res;
        res.code = ResultOfStatus(0, r.out, r.err, asRoot, res.snap, res.diag);
        return res;
    }

    res.route = ReadingRoute::Sections;
    // The opens first: a session that ends before the sessions are read took
    // its opens with it, so every open's process is then still found below
    // unless it ended in between (that reading falls back to JSON).
    const ProcessResult listing = run({"-L"});
    if ((res.code = ExitResult(listing, "-L", asRoot, res.diag)) != NERR_Success)
        return res;
    Answer sessions, tcons;
    for (auto [args, into] : {std::pair{std::vector<std::string>{"--json", "-p"}, &sessions},
                              std::pair{std::vector<std::string>{"--json", "-S"}, &tcons}}) {
        const ProcessResult r = run(args);
        if ((res.code = ExitResult(r, args[1], asRoot, res.diag)) != NERR_Success)
            return res;
        std::string why;
        if (!ParseAnswer(r.out, *into, why) || !WholeAnswer(into->timestamp, why)) {
            res.diag = "smbstatus " + args[1] + ": " + why;
            res.code = ERROR_INVALID_DATA;
            return res;
        }
    }

    std::vector<Open> opens;
    std::string why;
    bool textReads = ParseLockedFiles(listing.out, sharePaths, opens, why);
    if (textReads) {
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
        res.diag = "smbstatus -L: " + why + "; read as JSON";
        const ProcessResult r = run({"--json", "-L"});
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
    }
    res.snap = Assemble(sessions.timestamp, std::move(sessions.sessions), tcons.tcons, std::move(opens));
    res.code = NERR_Success;
    return res;
}

}  // namespace vardolin::platform::samba
