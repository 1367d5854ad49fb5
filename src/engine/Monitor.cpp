#include "engine/Monitor.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/PollTimer.h"
#include "engine/Resolve.h"
#include "engine/SessionKick.h"
#include "engine/TcpWatch.h"
#include "engine/WindowLink.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/NetApi.h"
#include "platform/Os.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {

using namespace platform;

MonitorServices MonitorServices::Of()
{
    MonitorServices s;
    s.settings = &config::Settings();
    s.inRobinson = config::InRobinson;
    s.writeLog = [](int kind, const std::string& text) { log::WriteLog(kind, text); };
    s.logError = [](const std::string& name, long code, const std::string& detail) {
        log::LogError(name, code, detail);
    };
    s.net = &Use<NetApi32>();
    s.svr = &Use<SvrApi>();
    s.os = &Use<Os>();
    s.winsock = &Use<Winsock>();
    s.clock = &Use<Clock>();
    return s;
}

Monitor::Monitor(MonitorServices services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    // Every change of the exception list reaches the live table's friend
    // flags, for as long as this monitor lives.
    friendSubscription_ = config::SubscribeFriends([this] { RefreshFriends(); });
}

Monitor::~Monitor() { config::UnsubscribeFriends(friendSubscription_); }

// ---------------------------------------------------------------- start-up

bool Monitor::DetectPlatform(bool& isNT)
{
    OsVersionInfo info;
    info.dwOSVersionInfoSize = 148;
    if (!services_.os->GetVersionExA(info))
        return false;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return false;
    case VER_PLATFORM_WIN32_WINDOWS:
        isNT = false;
        return true;
    case VER_PLATFORM_WIN32_NT:
        isNT = true;
        return true;
    default:
        return true;
    }
}

void Monitor::InitializeEngine()
{
    WinsockStartedHere = false;
    SocketsUsable = true;

    Winsock& ws = *services_.winsock;
    if (!ws.gethostbyname("localhost") && ws.WSAGetLastError() == WSANOTINITIALISED) {
        if (ws.WSAStartup(0x0101, WsaData) == 0) {
            WinsockStartedHere = true;
        } else {
            SocketsUsable = false;
            throw ESocketError("WSAStartup error " + std::to_string(ws.WSAGetLastError()));
        }
    }

    PlatformDetected = DetectPlatform(IsNT);

    ServerRunning = true;
    Level10Fallback = false;
    RefreshOn = true;
    PollBusy = false;
    PollPaused = false;
}

// ---------------------------------------------------------------- the poll

namespace {

// Counts are summed in 64 bits and held at the top of 32 bits: a busy server
// with TCP/IP watching may pass 65535, and a count must never wrap to a small
// number.
std::uint32_t Saturate(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

bool StartsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

// NT: the sessions at level 502, or 10 once 502 was refused. False when the
// library or a function is missing.
bool Monitor::ReadNtSessions(TSgS& fresh, std::uint64_t& sessions, std::uint64_t& opens)
{
    NetApi32& net = *services_.net;
    if (!net.LoadLibrary())
        return false;
    if (!net.HasFunction(NetFunction::NetSessionEnum) || !net.HasFunction(NetFunction::NetApiBufferFree)) {
        net.FreeLibrary();
        return false;
    }

    NetApiBuffer buf502, buf10;
    std::uint32_t read = 0, total = 0;
    std::uint32_t result = ERROR_ACCESS_DENIED;
    if (!Level10Fallback)
        result = net.NetSessionEnum(502, buf502, MAX_PREFERRED_LENGTH, read, total);
    if (result == ERROR_ACCESS_DENIED) {
        read = total = 0;
        result = net.NetSessionEnum(10, buf10, MAX_PREFERRED_LENGTH, read, total);
        Level10Fallback = true;
    }
    SessionEnumResult = result;

    if (result != NERR_Success) {
        services_.logError("NetSessionEnumNT", static_cast<long>(result), net.LastDiagnostic());
    } else if (Level10Fallback) {
        // Every record the library returned, however many: the count read
        // is only trusted as far as the buffer goes.
        const auto& recs = buf10.As<SESSION_INFO_10>();
        const std::size_t n = std::min<std::size_t>(read, recs.size());
        for (std::size_t i = 0; i < n; ++i)
            fresh.AddRow(recs[i].sesi10_cname, recs[i].sesi10_username, FormatDuration(recs[i].sesi10_time), 0, 1,
                         0);
        sessions += n;
    } else {
        const auto& recs = buf502.As<SESSION_INFO_502>();
        const std::size_t n = std::min<std::size_t>(read, recs.size());
        for (std::size_t i = 0; i < n; ++i) {
            fresh.AddRow(recs[i].sesi502_cname, recs[i].sesi502_username, FormatDuration(recs[i].sesi502_time),
                         recs[i].sesi502_num_opens, 1, 0);
            opens += recs[i].sesi502_num_opens;
        }
        sessions += n;
    }

    if (!buf502.IsNull())
        net.NetApiBufferFree(buf502);
    if (!buf10.IsNull())
        net.NetApiBufferFree(buf10);
    net.FreeLibrary();
    return true;
}

// Windows 9x: level 50 into the poll's own buffer of 513 records. A failure
// means the server service is not running: the user is told and the program
// closes, while this poll goes on without session rows.
bool Monitor::Read9xSessions(TSgS& fresh, std::uint64_t& sessions, std::uint64_t& opens)
{
    SvrApi& svr = *services_.svr;
    if (!svr.LoadLibrary())
        return false;
    if (!svr.HasFunction(NetFunction::NetSessionEnum)) {
        svr.FreeLibrary();
        return false;
    }

    auto buffer = std::make_unique<SessionBuffer50>();
    std::uint16_t read = 0, total = 0;
    const std::uint32_t result = svr.NetSessionEnum(50, *buffer, kSessionBuffer50Bytes, read, total);
    if (result != NERR_Success) {
        svr.FreeLibrary();
        services_.logError("NetSessionEnum", static_cast<long>(result), {});
        ShowMessage(res::Tr(res::sServerNotStarted), res::sProgramTitle, MB_OK | MB_ICONERROR);
        ServerRunning = false;
        if (MainWindowLink* w = window_)
            w->CloseWithoutAsking();
        return true;
    }

    const std::size_t n = std::min<std::size_t>(read, buffer->size());
    for (std::size_t i = 0; i < n; ++i) {
        const session_info_50& r = (*buffer)[i];
        fresh.AddRow(r.sesi50_cname, r.sesi50_username, FormatDuration(r.sesi50_time), r.sesi50_num_opens,
                     r.sesi50_num_conns, r.sesi50_key);
        opens += r.sesi50_num_opens;
    }
    sessions += n;
    svr.FreeLibrary();
    return true;
}

void Monitor::SetCounts(std::uint32_t sessions, std::uint32_t opens)
{
    SessionCount = sessions;
    OpenCount = opens;
    emit countsChanged(sessions, opens);
}

std::unique_ptr<TSgS> Monitor::BuildFreshTable()
{
    auto fresh = std::make_unique<TSgS>();
    std::uint64_t sessions = 0, opens = 0;

    const bool bound = IsNT ? ReadNtSessions(*fresh, sessions, opens) : Read9xSessions(*fresh, sessions, opens);
    if (!bound)
        return nullptr;
    if (SessionEnumResult != NERR_Success)
        emit pollFailed(SessionEnumResult);

    const config::TSettings& settings = *services_.settings;
    const int before = fresh->Count;
    if (settings.WatchTcpIp) {
        ReadTcpTable(*fresh);
        if (fresh->Count > before)
            sessions += static_cast<std::uint64_t>(fresh->Count - before);
    }

    SetCounts(Saturate(sessions), Saturate(opens));

    if (settings.ResolveHost) {
        for (int i = 0; i < fresh->Count; ++i) {
            auto& c = fresh->Computers[static_cast<std::size_t>(i)];
            if (StartsWithDigit(c))
                c = ResolveAddress(c);
        }
    }
    return fresh;
}

bool Monitor::PollSessions()
{
    std::unique_ptr<TSgS> fresh = BuildFreshTable();
    if (!fresh)
        return false;
    return MergeSessions(std::move(fresh));
}

bool Monitor::MergeSessions(std::unique_ptr<TSgS> fresh)
{
    if (!fresh)
        fresh = std::make_unique<TSgS>();
    // Before the main window has made the live table, every row is new.
    const TSgS empty;
    const TSgS& live = LiveSessions ? *LiveSessions : empty;

    const MergeOutcome outcome = Merge(live, *fresh, services_.inRobinson, services_.settings->LogLevel,
                                       services_.writeLog);

    LiveSessions = std::move(fresh);  // the old table goes here
    PlayMergeSounds(outcome);
    emit sessionsMerged(outcome);
    return outcome.result;
}

void Monitor::RefreshFriends()
{
    if (LiveSessions)
        LiveSessions->RefreshFriends(services_.inRobinson);
}

long Monitor::KickServerSession(const std::string& computer, std::uint32_t key)
{
    return engine::KickServerSession(IsNT, computer, key);
}

// ---------------------------------------------------------------- open files

bool Monitor::ReadNtFiles(TSgF& t)
{
    NetApi32& net = *services_.net;
    if (!net.LoadLibrary())
        return false;
    if (!net.HasFunction(NetFunction::NetFileEnum) || !net.HasFunction(NetFunction::NetApiBufferFree)) {
        net.FreeLibrary();
        return false;
    }
    NetApiBuffer buf;
    std::uint32_t read = 0, total = 0;
    const std::uint32_t rc = net.NetFileEnum(OpenFilesFilter, 3, buf, MAX_PREFERRED_LENGTH, read, total);
    if (rc != NERR_Success) {
        services_.logError("NetFileEnumNT", static_cast<long>(rc), net.LastDiagnostic());
    } else {
        const auto& recs = buf.As<FILE_INFO_3>();
        const std::size_t n = std::min<std::size_t>(read, recs.size());
        for (std::size_t i = 0; i < n; ++i)
            t.Add(recs[i].fi3_id, recs[i].fi3_pathname, recs[i].fi3_username);
    }
    if (!buf.IsNull())
        net.NetApiBufferFree(buf);
    net.FreeLibrary();
    return true;
}

// Windows 9x: the program's buffer of 513 records; the filter is compared
// with each record's user name exactly.
bool Monitor::Read9xFiles(TSgF& t)
{
    SvrApi& svr = *services_.svr;
    if (!svr.LoadLibrary())
        return false;
    if (!svr.HasFunction(NetFunction::NetFileEnum)) {
        svr.FreeLibrary();
        return false;
    }
    auto buffer = std::make_unique<FileBuffer50>();
    std::uint16_t read = 0, total = 0;
    const std::uint32_t rc = svr.NetFileEnum(50, *buffer, kFileBuffer50Bytes, read, total);
    if (rc != NERR_Success) {
        services_.logError("NetFileEnum", static_cast<long>(rc), {});
    } else {
        const std::string& filter = OpenFilesFilter;
        const std::size_t n = std::min<std::size_t>(read, buffer->size());
        for (std::size_t i = 0; i < n; ++i) {
            const file_info_50& r = (*buffer)[i];
            if (filter.empty() || r.fi50_username == filter)
                t.Add(r.fi50_id, r.fi50_pathname, r.fi50_username);
        }
    }
    svr.FreeLibrary();
    return true;
}

void Monitor::ReadOpenFiles()
{
    if (IsNT && Level10Fallback)
        return;
    auto fresh = std::make_unique<TSgF>();
    const bool bound = IsNT ? ReadNtFiles(*fresh) : Read9xFiles(*fresh);
    if (!bound)
        return;

    std::unique_ptr<TSgF>& live = LiveFiles;
    if (!live)
        live = std::make_unique<TSgF>();
    if ((services_.settings->LogLevel & config::LogFiles) != 0) {
        // Matched by id text alone: a file whose id stays while its path or
        // user changes is not reported.
        const std::unordered_set<std::string> now(fresh->Ids.begin(), fresh->Ids.end());
        const std::unordered_set<std::string> before(live->Ids.begin(), live->Ids.end());
        for (int i = 0; i < live->Count; ++i)
            if (!now.count(live->Ids[static_cast<std::size_t>(i)]))
                services_.writeLog(log::lkFileClose, log::EscapeControls(live->Users[static_cast<std::size_t>(i)]) +
                                                    res::sFileLogSeparator +
                                                    log::EscapeControls(live->Paths[static_cast<std::size_t>(i)]));
        for (int i = 0; i < fresh->Count; ++i)
            if (!before.count(fresh->Ids[static_cast<std::size_t>(i)]))
                services_.writeLog(log::lkFileOpen, log::EscapeControls(fresh->Users[static_cast<std::size_t>(i)]) +
                                                   res::sFileLogSeparator +
                                                   log::EscapeControls(fresh->Paths[static_cast<std::size_t>(i)]));
    }
    live = std::move(fresh);
    emit filesRead();
}

// ---------------------------------------------------------------- polling control

void Monitor::AttachPollTimer(PollTimer* timer) { pollTimer_ = timer; }

void Monitor::PausePolling()
{
    if (pollTimer_)
        pollTimer_->Pause();
    else
        PollPaused = true;
}

void Monitor::ResumePolling()
{
    if (pollTimer_)
        pollTimer_->Resume();
    else
        PollPaused = false;
}

PollHold::PollHold(Monitor& monitor)
    : monitor_(monitor),
      wasPaused_(monitor.AttachedPollTimer() ? monitor.AttachedPollTimer()->Paused() : monitor.PollPaused)
{
    monitor_.PausePolling();
}

PollHold::~PollHold()
{
    if (!wasPaused_)
        monitor_.ResumePolling();
}

}  // namespace vardolin::engine
