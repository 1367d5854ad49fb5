// The file server on Linux: the local Samba server, read with smbstatus and
// told with smbcontrol.
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ReadingSkip.h"
#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "platform/linux/SambaChange.h"
#include "platform/linux/SambaKick.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaReading.h"
#include "platform/linux/SambaServer.h"

namespace vardolin::platform {
namespace {

using namespace samba;

// smbcontrol answers at once or not at all: a kick waits a bounded time.
constexpr int kToolTimeoutMs = 15000;
// smbstatus on a large server is slow but working (over ten seconds at ten
// thousand opens), and polls run off the window's thread: the limit only
// catches a tool that hangs. A run cut off by it reads as ERROR_INVALID_DATA,
// which changes nothing in what is known about the server.
constexpr int kReadingTimeoutMs = 10 * 60 * 1000;

std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string AccountName(std::int64_t uid)
{
    if (uid < 0)
        return {};
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::vector<std::string> AddressesOf(const std::string& name)
{
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0)
        return out;
    for (addrinfo* a = res; a; a = a->ai_next) {
        char host[NI_MAXHOST] = {};
        if (getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
            out.emplace_back(host);
    }
    freeaddrinfo(res);
    return out;
}

// Another smbd of the same server, serving one client: a child of the main
// smbd process named "smbd". Checked again just before a shutdown is sent,
// since a pid in a snapshot may since have ended or been reused.
bool ServesAClient(std::uint64_t pid, std::uint64_t mainPid)
{
    if (pid == 0 || pid == mainPid)
        return false;
    const std::string base = "/proc/" + std::to_string(pid);
    FILE* f = std::fopen((base + "/stat").c_str(), "r");
    if (!f)
        return false;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    if (stat.substr(open + 1, close - open - 1) != "smbd")
        return false;
    // After ") S ppid".
    unsigned long long ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %llu", &state, &ppid) != 2 || state == 'Z' || state == 'X')
        return false;
    return ppid == mainPid;
}

class LinuxSambaServer final : public SambaServer {
public:
    Reading Read(ReadingLevel level) override
    {
        Snapshot snap;
        std::string diag;
        std::uint32_t code = 0;
        {
            std::lock_guard<std::mutex> asking(queryMutex_);
            code = Query(snap);
            diag = diag_;
        }
        if (code != 0) {
            Reading failed;
            failed.level = level;
            failed.result = Result::Failed(code, std::move(diag));
            failed.takenAt = static_cast<std::int64_t>(std::time(nullptr));
            return failed;
        }
        const std::int64_t now = snap.timestamp ? *snap.timestamp : static_cast<std::int64_t>(std::time(nullptr));
        std::lock_guard<std::mutex> held(idsMutex_);
        return ReadingOf(snap, level, ids_, now, ProcessStartTime, AccountName);
    }

    Result EndClientSessions(const std::string& client) override
    {
        std::lock_guard<std::mutex> asking(queryMutex_);
        const std::uint32_t rc = Kick(client);
        return rc == 0 ? Result::Ok() : Result::Failed(rc, diag_);
    }

private:
    // The kick itself, with queryMutex_ held.
    std::uint32_t Kick(const std::string& client)
    {
        diag_.clear();
        if (client.empty())
            return ERROR_INVALID_PARAMETER;
        if (geteuid() != 0) {
            diag_ = "smbcontrol needs root";
            return ERROR_ACCESS_DENIED;
        }
        Snapshot snap;
        std::uint64_t mainPid = 0;
        const std::uint32_t rc = Query(snap, &mainPid, false);
        if (rc != 0)
            return rc;
        const KickPlan plan = PlanKick(snap, client, mainPid, AddressesOf);
        if (plan.Empty())
            return kClientNotFound;

        const auto tool = FindProgram("smbcontrol");
        if (!tool) {
            diag_ = "smbcontrol is not installed";
            return kServerNotStarted;
        }
        KickSteps steps;
        steps.servesAClient = [mainPid](std::uint64_t pid) { return ServesAClient(pid, mainPid); };
        steps.send = [&](const std::vector<std::string>& message, std::string& why) -> std::uint32_t {
            const ProcessResult r = RunProcess(*tool, WithConfig({"smbcontrol"}, message), {{"TZ", "UTC"}},
                                               kToolTimeoutMs);
            if (r.started && !r.timedOut && r.exitStatus == 0)
                return 0;
            why = Explain("smbcontrol", r);
            return r.err.find("not root") != std::string::npos ? ERROR_ACCESS_DENIED : kServerInternalError;
        };
        steps.reread = [&](Snapshot& after, std::string& why) {
            const std::uint32_t rc = Query(after, nullptr, false);
            why = diag_;
            return rc;
        };
        steps.nowMs = MonotonicMs;
        steps.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        std::string why;
        const std::uint32_t result = CarryOutKick(plan, steps, why);
        diag_ = why;
        return result;
    }

    static std::vector<std::string> WithConfig(std::vector<std::string> head, const std::vector<std::string>& tail)
    {
        const std::string conf = ConfigFromEnvironment();
        if (!conf.empty()) {
            head.push_back("-s");
            head.push_back(conf);
        }
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    static std::string Explain(const std::string& tool, const ProcessResult& r)
    {
        if (!r.started)
            return tool + " could not be started: " + std::strerror(r.spawnError);
        if (r.timedOut)
            return tool + " did not answer in time";
        std::string line = r.err.substr(0, r.err.find('\n'));
        if (line.size() > 200)
            line.resize(200);
        return line.empty() ? tool + " exit status " + std::to_string(r.exitStatus) : line;
    }

public:
    // Never waits for a reading or a kick in progress.
    ReadingSkipState SkipState()
    {
        std::lock_guard<std::mutex> held(skipStateMutex_);
        return skipState_;
    }

private:
    // The change signal of the server's state files, their folder found
    // through the configuration as Samba takes it.
    std::optional<std::uint64_t> StateSignal(std::string& why)
    {
        const std::string conf = ConfigFromEnvironment();
        const std::int64_t now = MonotonicMs();
        // The configuration as Samba takes it names the folder when it is
        // set there; Samba's default is asked of testparm, which costs a
        // process start, only when the file named changes and now and then.
        std::string named;
        ForEachParameter(Config(conf),
                         [&](const std::string& section, const std::string& key, const std::string& value) {
                             if (section == "global" && (key == "lockdirectory" || key == "lockdir"))
                                 named = value;
                         });
        while (named.size() > 1 && named.back() == '/')
            named.pop_back();
        if (!named.empty()) {
            lockDir_ = named;
            if (named[0] != '/') {
                why = "the lock directory " + named + " is not absolute";
                return std::nullopt;
            }
        } else {
            if (lockDirAtMs_ < 0 || lockDirConf_ != conf || now - lockDirAtMs_ >= kDefaultLockDirLifeMs) {
                lockDirWhy_.clear();
                defaultLockDir_ = LockDirectory(conf, lockDirWhy_);
                lockDirConf_ = conf;
                lockDirAtMs_ = now;
            }
            lockDir_ = defaultLockDir_;
            if (lockDir_.empty()) {
                why = lockDirWhy_;
                return std::nullopt;
            }
        }
        const std::optional<std::uint64_t> files = StateFingerprint(StateFiles(lockDir_), why);
        // Another smbstatus (an upgrade, another one first on the path) may
        // read the same files otherwise.
        return files ? std::optional<std::uint64_t>(*files ^ toolStamp_) : std::nullopt;
    }
    // Which smbstatus the last reading ran: its path and file.
    static std::uint64_t ToolStamp(const std::string& tool)
    {
        struct stat st {};
        if (::stat(tool.c_str(), &st) != 0)
            return 0;
        const std::uint64_t parts[] = {std::hash<std::string>{}(tool), std::uint64_t(st.st_ino),
                                       std::uint64_t(st.st_size), std::uint64_t(st.st_mtim.tv_sec),
                                       std::uint64_t(st.st_mtim.tv_nsec)};
        std::uint64_t h = 0;
        for (std::uint64_t p : parts)
            h = (h ^ p) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
        return h;
    }
    std::uint64_t toolStamp_ = 0;
    std::mutex skipStateMutex_;
    ReadingSkipState skipState_;  // as of the last reading
    static constexpr std::int64_t kDefaultLockDirLifeMs = 10 * 60 * 1000;
    std::string lockDir_, defaultLockDir_, lockDirConf_, lockDirWhy_;
    std::int64_t lockDirAtMs_ = -1;
    SkippedReadings skip_{{[this](std::string& why) { return StateSignal(why); }, SmbdProcessAlive, MonotonicMs,
                           [] { return static_cast<std::int64_t>(std::time(nullptr)); }}};

    // One reading of the server, once its processes said it runs; with
    // mayRepeat the last one again while the server's state files show no
    // change (a kick's readings always look afresh).
    std::uint32_t Query(Snapshot& snap, std::uint64_t* mainPidOut = nullptr, bool mayRepeat = true)
    {
        diag_.clear();
        const std::string conf = ConfigFromEnvironment();
        const auto tool = FindProgram("smbstatus");
        if (!tool) {
            diag_ = "smbstatus is not installed";
            return kServerNotStarted;
        }
        // Without its configuration file the pid folder is not known; an
        // smbd started with that file may still run (smbstatus then fails,
        // which changes nothing that is known).
        struct stat st {};
        const bool confThere = conf.empty() || stat(conf.c_str(), &st) == 0;
        std::uint64_t mainPid = 0;
        const ConfigText& config = Config(conf);
        const SmbdState state = SmbdStatus(confThere ? PidDirectory(config) : std::string(), conf, mainPid);
        if (state == SmbdState::NotRunning) {
            diag_ = confThere ? "smbd is not running" : "no configuration " + conf;
            return kServerNotStarted;
        }
        if (mainPidOut)
            *mainPidOut = mainPid;
        const std::string program = *tool;
        const StatusRunner run = [&program](const std::vector<std::string>& args) {
            return RunProcess(program, WithConfig({"smbstatus"}, args), {{"TZ", "UTC"}}, kReadingTimeoutMs);
        };
        toolStamp_ = ToolStamp(program);
        ReadingResult reading = skip_.Read(
            [&] { return ReadSnapshot(run, SharePaths(config), lastOpens_, geteuid() == 0, text_); }, mayRepeat);
        {
            std::lock_guard<std::mutex> held(skipStateMutex_);
            skipState_ = {true, skip_.HadSignal(), lockDir_, skip_.WhyNot(), skip_.Skipped()};
        }
        diag_ = reading.diag;
        if (reading.code != 0)
            return reading.code;
        lastOpens_ = reading.snap.opens.size();
        snap = std::move(reading.snap);
        return 0;
    }

    // The configuration as Samba takes it, read anew when it is older than
    // kConfigLifeMs or another file is named: testparm costs a process
    // start, and smbd itself takes a changed configuration only now and then.
    const ConfigText& Config(const std::string& conf)
    {
        const std::int64_t now = MonotonicMs();
        if (configAtMs_ < 0 || config_.path != conf || now - configAtMs_ >= kConfigLifeMs) {
            config_ = ReadConfig(conf);
            configAtMs_ = now;
        }
        return config_;
    }
    static constexpr std::int64_t kConfigLifeMs = 30000;
    ConfigText config_;
    std::int64_t configAtMs_ = -1;

    // One smbstatus or smbcontrol conversation at a time; it also guards
    // diag_, lastOpens_ and the configuration, which Query writes.
    std::mutex queryMutex_;
    // The open count of the last reading chooses how the next is taken. The
    // first takes the route that is cheap at any size: one `--json` of a
    // server with ten thousand opens would take seconds and gigabytes.
    std::size_t lastOpens_ = kTextListingFrom;
    TextReading text_{SmbdProcessAlive};
    std::string diag_;
    // The file ids given out from readings.
    std::mutex idsMutex_;
    FileIds ids_;
};

}  // namespace

template <>
SambaServer& SystemInstance<SambaServer>()
{
    static LinuxSambaServer instance;
    return instance;
}

ReadingSkipState SambaReadingSkip()
{
    return static_cast<LinuxSambaServer&>(SystemInstance<SambaServer>()).SkipState();
}

std::string DescribeReadingSkip(const ReadingSkipState& state)
{
    if (state.signal)
        return "Samba readings: answered again while smbd's state files in " + state.where +
               " show no change, in full at least once a minute";
    return "Samba readings: in full at every poll (" + state.why + ")";
}

}  // namespace vardolin::platform
