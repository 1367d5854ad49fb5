#include "engine/SessionPoll.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/Merge.h"
#include "engine/Resolve.h"
#include "engine/State.h"
#include "engine/TcpWatch.h"
#include "engine/WindowLink.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Dialogs.h"
#include "platform/NetApi.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {
namespace {

using namespace platform;

// Counts are summed in 64 bits and held at the top of 32 bits: a busy server
// with TCP/IP watching may pass 65535, and a count must never wrap to a small
// number.
std::uint32_t Saturate(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

// NT: the sessions at level 502, or 10 once 502 was refused. False when the
// library or a function is missing.
bool ReadNtSessions(TSgS& fresh, std::uint64_t& sessions, std::uint64_t& opens)
{
    NetApi32& net = Use<NetApi32>();
    if (!net.LoadLibrary())
        return false;
    if (!net.HasFunction(NetFunction::NetSessionEnum) || !net.HasFunction(NetFunction::NetApiBufferFree)) {
        net.FreeLibrary();
        return false;
    }

    EngineState& e = Engine();
    NetApiBuffer buf502, buf10;
    std::uint32_t read = 0, total = 0;
    std::uint32_t result = ERROR_ACCESS_DENIED;
    if (!e.Level10Fallback)
        result = net.NetSessionEnum(502, buf502, MAX_PREFERRED_LENGTH, read, total);
    if (result == ERROR_ACCESS_DENIED) {
        read = total = 0;
        result = net.NetSessionEnum(10, buf10, MAX_PREFERRED_LENGTH, read, total);
        e.Level10Fallback = true;
    }
    e.SessionEnumResult = result;

    if (result != NERR_Success) {
        log::LogError("NetSessionEnumNT", static_cast<long>(result), net.LastDiagnostic());
    } else if (e.Level10Fallback) {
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
bool Read9xSessions(TSgS& fresh, std::uint64_t& sessions, std::uint64_t& opens)
{
    SvrApi& svr = Use<SvrApi>();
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
        log::LogError("NetSessionEnum", static_cast<long>(result));
        ShowMessage(res::Tr(res::sServerNotStarted), res::sProgramTitle, MB_OK | MB_ICONERROR);
        Engine().ServerRunning = false;
        if (MainWindowLink* w = MainWindow())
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

bool StartsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

void SetCounts(std::uint32_t sessions, std::uint32_t opens)
{
    Engine().SessionCount = sessions;
    Engine().OpenCount = opens;
}

std::unique_ptr<TSgS> BuildFreshTable()
{
    auto fresh = std::make_unique<TSgS>();
    std::uint64_t sessions = 0, opens = 0;

    const bool bound =
        Engine().IsNT ? ReadNtSessions(*fresh, sessions, opens) : Read9xSessions(*fresh, sessions, opens);
    if (!bound)
        return nullptr;

    const int before = fresh->Count;
    if (config::Settings().WatchTcpIp) {
        ReadTcpTable(*fresh);
        if (fresh->Count > before)
            sessions += static_cast<std::uint64_t>(fresh->Count - before);
    }

    SetCounts(Saturate(sessions), Saturate(opens));

    if (config::Settings().ResolveHost) {
        for (int i = 0; i < fresh->Count; ++i) {
            auto& c = fresh->Computers[static_cast<std::size_t>(i)];
            if (StartsWithDigit(c))
                c = ResolveAddress(c);
        }
    }
    return fresh;
}

bool PollSessions()
{
    std::unique_ptr<TSgS> fresh = BuildFreshTable();
    if (!fresh)
        return false;
    return MergeSessions(std::move(fresh));
}

}  // namespace vardolin::engine
