#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaKick.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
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
    // getenv's pointer can go stale when another thread changes the environment, so the value is
    // copied into the result while the lock is still held. A variable set to nothing counts as
    // unset.
    std::lock_guard lock(EnvironmentLock());
    const char* v = std::getenv("VARDOLIN_SMB_CONF");
    return v && *v ? std::string(v) : std::string();
}

// Empty when no [global] section names one; PidDirectory then puts the default in its place. The
// last line read wins, under either spelling. The keys are compared in lower case without blanks,
// so ForEachParameter has to hand them over in that form.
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

namespace {

// The command name and state of a process from its stat line; false when it
// is gone or the line does not read.
bool ProcessNameAndState(const std::string& procRoot, std::uint64_t pid, std::string& name, char& state,
                         std::uint64_t& ppid)
{
    std::string stat;
    int err = 0;
    if (!ReadTextFile(procRoot + "/" + std::to_string(pid) + "/stat", stat, err))
        return false;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
        return false;
    name = stat.substr(open + 1, close - open - 1);
    unsigned long long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %llu", &state, &parent) != 2)
        return false;
    ppid = parent;
    return true;
}

bool LiveSmbd(const std::string& name, char state) { return name == "smbd" && state != 'Z' && state != 'X'; }

// Whether two configuration paths name one file: the same file when both
// can be looked at, else the same text.
bool SameConfig(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

// No machine has more processes than this; the walk through /proc stops
// there whatever it holds.
constexpr int kMostProcesses = 1 << 22;

}  // namespace

std::string ConfigOfCommandLine(const std::string& cmdline)
{
    std::vector<std::string> argv;
    for (std::size_t b = 0; b < cmdline.size();) {
        std::size_t e = cmdline.find('\0', b);
        if (e == std::string::npos)
            e = cmdline.size();
        argv.push_back(cmdline.substr(b, e - b));
        b = e + 1;
    }
    std::string config;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--")
            break;
        if ((a == "-s" || a == "--configfile") && i + 1 < argv.size())
            config = argv[++i];
        else if (a.rfind("--configfile=", 0) == 0)
            config = a.substr(13);
        else if (a.size() > 2 && a[0] == '-' && a[1] == 's')
            config = a.substr(2);
    }
    return config;
}

std::uint64_t FindSmbdOf(const std::string& configPath, const std::string& procRoot)
{
    const std::string wanted = configPath.empty() ? std::string(kDefaultConfig) : configPath;
    struct Found {
        std::uint64_t pid, ppid;
    };
    std::vector<Found> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(procRoot, ec), end;
    for (int seen = 0; !ec && it != end && seen < kMostProcesses; it.increment(ec), ++seen) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || entry.size() > 12 || entry.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::uint64_t pid = std::strtoull(entry.c_str(), nullptr, 10);
        std::string name;
        char state = 0;
        std::uint64_t ppid = 0;
        if (!ProcessNameAndState(procRoot, pid, name, state, ppid) || !LiveSmbd(name, state))
            continue;
        // Any user may name a process "smbd" and give it any arguments: only
        // root's processes (or the caller's own, which fool no one else) count.
        struct stat owner {};
        if (::stat((procRoot + "/" + entry).c_str(), &owner) != 0 || (owner.st_uid != 0 && owner.st_uid != geteuid()))
            continue;
        std::string cmdline;
        int err = 0;
        if (!ReadTextFile(procRoot + "/" + entry + "/cmdline", cmdline, err) || cmdline.size() > 65536)
            continue;
        std::string config = ConfigOfCommandLine(cmdline);
        if (config.empty())
            config = kDefaultConfig;
        else if (config[0] != '/')
            config = procRoot + "/" + entry + "/cwd/" + config;  // relative to where it was started
        if (SameConfig(config, wanted))
            found.push_back({pid, ppid});
    }
    // The main process is the one whose parent is not one of them; each
    // client's smbd is its child.
    std::uint64_t mainPid = 0;
    for (const Found& f : found) {
        const bool childOfOne = std::any_of(found.begin(), found.end(),
                                            [&](const Found& o) { return o.pid == f.ppid; });
        if (!childOfOne && (mainPid == 0 || f.pid < mainPid))
            mainPid = f.pid;
    }
    return mainPid;
}

SmbdState SmbdStatus(const std::string& pidDir, const std::string& configPath, std::uint64_t& mainPid)
{
    mainPid = 0;
    std::string text;
    int err = 0;
    bool fileUnreadable = false;
    if (!pidDir.empty()) {
        if (ReadTextFile(pidDir + "/smbd.pid", text, err)) {
            const std::string t = Trim(text);
            const std::uint64_t pid = t.empty() || t.size() > 12 ||
                                              t.find_first_not_of("0123456789") != std::string::npos
                                          ? 0
                                          : std::strtoull(t.c_str(), nullptr, 10);
            // A pid file outlives a crashed smbd, and its pid may since
            // belong to something else, or be an smbd that has ended but not
            // been reaped: only a live smbd counts.
            std::string name;
            char state = 0;
            std::uint64_t ppid = 0;
            if (pid != 0 && ProcessNameAndState("/proc", pid, name, state, ppid) && LiveSmbd(name, state)) {
                mainPid = pid;
                return SmbdState::Running;
            }
        } else {
            fileUnreadable = err == EACCES || err == EPERM;
        }
    }
    // A pid file that is missing or stale while smbd runs (removed by a
    // tidy-up, not yet written during an upgrade) does not stop the server:
    // its processes decide.
    if (const std::uint64_t pid = FindSmbdOf(configPath)) {
        mainPid = pid;
        return SmbdState::Running;
    }
    return fileUnreadable ? SmbdState::Unknown : SmbdState::NotRunning;
}

bool WholeAnswer(const std::optional<std::int64_t>& timestamp, std::string& why)
{
    if (timestamp)
        return true;
    why = "the answer has no timestamp";
    return false;
}

std::uint32_t ResultOfStatus(int exitStatus, const std::string& out, const std::string& err, bool asRoot,
                             Snapshot& snap, std::string& diag)
{
    diag.clear();
    snap = Snapshot{};
    if (exitStatus != 0) {
        diag = FirstLine(err);
        if (diag.empty())
            diag = exitStatus < 0 ? std::string("smbstatus ended by a signal")
                                  : "smbstatus exit status " + std::to_string(exitStatus);
        if (!asRoot || err.find("only works as root") != std::string::npos)
            return ERROR_ACCESS_DENIED;
        return platform::kServerInternalError;
    }
    std::string why;
    if (!ParseStatus(out, snap, why) || !WholeAnswer(snap.timestamp, why)) {
        // A reply cut off or garbled says nothing about who is connected.
        snap = Snapshot{};
        diag = "smbstatus: " + why;
        return ERROR_INVALID_DATA;
    }
    return 0u;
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
    // The word after the bracket is field 3, so counting starts there and the 20th word is field
    // 22. On a shorter line ticks stays 0 and the result is nullopt.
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
    // With btime 1700000000, 12345 ticks and 100 ticks a second the start is 1700000123; the part
    // of a second is dropped.
    return btime + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(hz));
}

namespace {

// The snapshot's order of opens, as a three-way comparison.
template <class A, class B>
int CompareOpen(const A& a, const B& b)
{
    if (a.server.pid != b.server.pid)
        return a.server.pid < b.server.pid ? -1 : 1;
    if (a.server.uniqueId != b.server.uniqueId)
        return a.server.uniqueId < b.server.uniqueId ? -1 : 1;
    if (a.uid != b.uid)
        return a.uid < b.uid ? -1 : 1;
    if (const int c = a.path.compare(b.path))
        return c < 0 ? -1 : 1;
    if (a.openedAt != b.openedAt)
        return a.openedAt < b.openedAt ? -1 : 1;
    return 0;
}

}  // namespace

std::vector<std::uint32_t> FileIds::Assign(const std::vector<Open>& opens)
{
    const std::size_t n = opens.size();
    // The opens in the snapshot's order: as they came when they came so.
    std::vector<std::size_t> order;
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i)
        sorted = CompareOpen(opens[i - 1], opens[i]) <= 0;
    if (!sorted) {
        order.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return CompareOpen(opens[a], opens[b]) < 0; });
    }
    const auto at = [&](std::size_t k) -> const Open& { return opens[sorted ? k : order[k]]; };

    // Both lists in one order: a walk pairs each open with the known one
    // alike in all fields, the n-th of a run of alike ones with the n-th.
    std::vector<std::uint32_t> out(n, 0);
    std::vector<std::size_t> kept(n, SIZE_MAX);  // by place in the order: its known_ entry
    bool same = n == known_.size();
    std::size_t j = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Open& o = at(k);
        int c = -1;
        while (j < known_.size() && (c = CompareOpen(known_[j], o)) < 0) {
            taken_.erase(known_[j++].id);  // closed
            same = false;
        }
        if (j < known_.size() && c == 0) {
            kept[k] = j;
            out[sorted ? k : order[k]] = known_[j++].id;
        } else {
            same = false;
        }
    }
    for (; j < known_.size(); ++j)
        taken_.erase(known_[j].id);
    if (same)
        return out;

    // New opens get ids in the order they came; 0 is never an id, and the
    // counter wraps around ids still in use.
    for (std::size_t i = 0; i < n; ++i) {
        if (out[i] != 0)
            continue;
        while (next_ == 0 || taken_.count(next_))
            ++next_;
        out[i] = next_;
        taken_.insert(next_++);
    }
    std::vector<Known> now;
    now.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = sorted ? k : order[k];
        if (kept[k] != SIZE_MAX) {
            now.push_back(std::move(known_[kept[k]]));
        } else {
            const Open& o = opens[i];
            now.push_back({o.server, o.uid, o.path, o.openedAt, out[i]});
        }
    }
    known_ = std::move(now);
    return out;
}

bool SameName(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

Reading ReadingOf(const Snapshot& snap, ReadingLevel level, FileIds& ids, std::int64_t now, const ProcessStart& start,
                  const AccountName& accountName)
{
    Reading r;
    r.level = level;
    r.takenAt = now;
    const bool full = level == ReadingLevel::Full;
    r.sessions.reserve(snap.sessions.size());
    for (const Session& s : snap.sessions) {
        platform::Session out;
        out.id = s.sessionId;
        out.user = s.username;
        out.computer = s.remoteMachine;
        out.shownName = ShownComputer(s);
        out.peerAddress = PeerAddress(s).value_or("");
        out.peerPort = PeerPort(s);
        out.protocol = s.dialect;
        out.encryption = s.encryption;
        out.signing = s.signing;
        out.connectedSince = now - static_cast<std::int64_t>(SecondsConnected(s, now, start));
        out.openCount = full ? s.numOpens : 0;
        r.sessions.push_back(std::move(out));
    }
    r.trees.reserve(snap.tcons.size());
    for (const Tcon& t : snap.tcons)
        r.trees.push_back({t.sessionId, t.share, t.connectedAt.value_or(0)});
    if (!full)
        return r;
    // Ids are assigned over all opens, so a filtered listing never makes an
    // open of another user lose its id.
    const std::vector<std::uint32_t> id = ids.Assign(snap.opens);
    r.files.reserve(snap.opens.size());
    for (std::size_t i = 0; i < snap.opens.size(); ++i) {
        const Open& o = snap.opens[i];
        OpenFile f;
        f.id = id[i];
        f.session = o.sessionId;
        f.user = o.username;
        if (f.user.empty() && accountName)
            f.user = accountName(o.uid);
        f.path = o.path;
        f.openedAt = o.openedAt;
        r.files.push_back(std::move(f));
    }
    return r;
}

}  // namespace vardolin::platform::samba
