#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaKick.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <QtCore/QString>

#include "platform/Environment.h"
#include "platform/linux/SambaConfig.h"

namespace vardolin::platform::samba {
namespace {

std::string FirstLine(const std::string& s)
{
    std::string line = Trim(s.substr(0, s.find('\n')));
    if (line.size() > 200)
        line.resize(200);
    return line;
}

}  // namespace

std::string ConfigFromEnvironment()
{
    std::lock_guard lock(EnvironmentLock());
    const char* v = std::getenv("VARDOLIN_SMB_CONF");
    return v && *v ? std::string(v) : std::string();
}

std::string PidDirectoryFromText(const std::string& text, const std::string& configPath, int depth)
{
    std::string result;
    ForEachParameter(
        text, configPath,
        [&](const std::string& section, const std::string& key, const std::string& value) {
            if (section == "global" && (key == "piddirectory" || key == "piddir"))
                result = value;
        },
        depth);
    return result;
}

std::string PidDirectory(const ConfigText& config)
{
    std::string dir;
    ForEachParameter(config, [&](const std::string& section, const std::string& key, const std::string& value) {
        if (section == "global" && (key == "piddirectory" || key == "piddir"))
            dir = value;
    });
    return dir.empty() ? std::string(kDefaultPidDirectory) : dir;
}

std::string PidDirectory(const std::string& configPath) { return PidDirectory(ReadConfig(configPath)); }

SmbdState SmbdStatus(const std::string& pidDir, std::uint64_t& mainPid)
{
    mainPid = 0;
    std::string text;
    int err = 0;
    if (!ReadTextFile(pidDir + "/smbd.pid", text, err))
        return err == EACCES || err == EPERM ? SmbdState::Unknown : SmbdState::NotRunning;
    const std::string t = Trim(text);
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789") != std::string::npos)
        return SmbdState::NotRunning;
    const std::uint64_t pid = std::strtoull(t.c_str(), nullptr, 10);
    if (pid == 0)
        return SmbdState::NotRunning;
    // A pid file outlives a crashed smbd, and its pid may since belong to
    // something else, or be an smbd that has ended but not been reaped: only
    // a live smbd counts.
    std::string stat;
    if (!ReadTextFile("/proc/" + std::to_string(pid) + "/stat", stat, err))
        return SmbdState::NotRunning;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
        return SmbdState::NotRunning;
    const char state = stat[close + 2];
    if (stat.substr(open + 1, close - open - 1) != "smbd" || state == 'Z' || state == 'X')
        return SmbdState::NotRunning;
    mainPid = pid;
    return SmbdState::Running;
}

std::uint32_t ResultOfStatus(int exitStatus, const std::string& out, const std::string& err, bool asRoot,
                             Snapshot& snap, std::string& diag)
{
    diag.clear();
    snap = Snapshot{};
    if (exitStatus != 0) {
        diag = FirstLine(err);
        if (diag.empty())
            diag = "smbstatus exit status " + std::to_string(exitStatus);
        if (!asRoot || err.find("only works as root") != std::string::npos)
            return ERROR_ACCESS_DENIED;
        return NERR_InternalError;
    }
    std::string why;
    if (!ParseStatus(out, snap, why)) {
        // A reply cut off or garbled says nothing about who is connected.
        diag = "smbstatus: " + why;
        return ERROR_INVALID_DATA;
    }
    return NERR_Success;
}

std::optional<std::int64_t> ProcessStartTime(std::uint64_t pid)
{
    std::string stat, boot;
    int err = 0;
    if (!ReadTextFile("/proc/" + std::to_string(pid) + "/stat", stat, err) || !ReadTextFile("/proc/stat", boot, err))
        return std::nullopt;
    // Field 22 (starttime, clock ticks since boot) follows the command name,
    // which may itself hold blanks and parentheses: count from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string f;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> f; ++i)
        if (i == 22)
            ticks = std::strtoull(f.c_str(), nullptr, 10);
    const auto b = boot.find("\nbtime ");
    if (b == std::string::npos || ticks == 0)
        return std::nullopt;
    const long long btime = std::strtoll(boot.c_str() + b + 7, nullptr, 10);
    const long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0)
        return std::nullopt;
    return btime + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(hz));
}

std::vector<SESSION_INFO_502> Sessions502(const Snapshot& snap, std::int64_t now, const ProcessStart& start)
{
    std::vector<SESSION_INFO_502> v;
    v.reserve(snap.sessions.size());
    for (const Session& s : snap.sessions) {
        SESSION_INFO_502 r;
        r.sesi502_cname = ShownComputer(s);
        r.sesi502_peer = PeerAddress(s).value_or("");
        r.sesi502_username = s.username;
        r.sesi502_num_opens = s.numOpens;
        r.sesi502_time = SecondsConnected(s, now, start);
        v.push_back(std::move(r));
    }
    return v;
}

std::vector<SESSION_INFO_10> Sessions10(const Snapshot& snap, std::int64_t now, const ProcessStart& start)
{
    std::vector<SESSION_INFO_10> v;
    v.reserve(snap.sessions.size());
    for (const Session& s : snap.sessions) {
        SESSION_INFO_10 r;
        r.sesi10_cname = ShownComputer(s);
        r.sesi10_peer = PeerAddress(s).value_or("");
        r.sesi10_username = s.username;
        r.sesi10_time = SecondsConnected(s, now, start);
        v.push_back(std::move(r));
    }
    return v;
}

std::vector<std::uint32_t> FileIds::Assign(const std::vector<Open>& opens)
{
    std::map<Key, std::uint32_t> live;
    std::vector<Key> keys;
    keys.reserve(opens.size());
    std::map<Key, std::size_t> seen;  // opens so far with the same key but the place
    for (const Open& o : opens) {
        Key k{o.server.pid, o.server.uniqueId, o.uid, o.path, o.openedAt, 0};
        std::get<5>(k) = seen[k]++;
        keys.push_back(k);
        if (auto it = ids_.find(k); it != ids_.end())
            live.emplace(k, it->second);
    }
    std::set<std::uint32_t> taken;
    for (const auto& [k, id] : live)
        taken.insert(id);
    std::vector<std::uint32_t> out;
    out.reserve(opens.size());
    for (const Key& k : keys) {
        auto it = live.find(k);
        if (it == live.end()) {
            // 0 is never an id; the counter wraps around ids still in use.
            while (next_ == 0 || taken.count(next_))
                ++next_;
            it = live.emplace(k, next_).first;
            taken.insert(next_);
            ++next_;
        }
        out.push_back(it->second);
    }
    ids_ = std::move(live);
    return out;
}

bool SameName(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

std::vector<FILE_INFO_3> Files3(const Snapshot& snap, FileIds& ids, const std::string& userName,
                                const std::function<std::string(std::int64_t)>& accountName)
{
    // Ids are assigned over all opens, so a filtered listing never makes an
    // open of another user lose its id.
    const std::vector<std::uint32_t> id = ids.Assign(snap.opens);
    std::vector<FILE_INFO_3> v;
    for (std::size_t i = 0; i < snap.opens.size(); ++i) {
        const Open& o = snap.opens[i];
        std::string user = o.username;
        if (user.empty() && accountName)
            user = accountName(o.uid);
        if (!userName.empty() && !SameName(user, userName))
            continue;
        FILE_INFO_3 r;
        r.fi3_id = id[i];
        r.fi3_pathname = o.path;
        r.fi3_username = user;
        v.push_back(std::move(r));
    }
    return v;
}

}  // namespace vardolin::platform::samba
