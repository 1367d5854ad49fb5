#include "engine/OpenFiles.h"

#include <algorithm>
#include <unordered_set>

#include "config/Settings.h"
#include "engine/State.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/NetApi.h"
#include "res/EngineTexts.h"

namespace vardolin::engine {

using namespace platform;

void TSgF::Clear()
{
    Ids.clear();
    Paths.clear();
    Users.clear();
    Count = 0;
}

void TSgF::Add(std::uint32_t id, const std::string& path, const std::string& user)
{
    Ids.push_back(std::to_string(id));
    Paths.push_back(path);
    Users.push_back(user);
    Count = static_cast<int>(Ids.size());
}

std::unique_ptr<TSgF>& LiveFiles()
{
    static std::unique_ptr<TSgF> live;
    return live;
}

std::string& OpenFilesFilter()
{
    static std::string filter;
    return filter;
}

namespace {

// NT: every record of the answer is used, however many there are.
bool ReadNt(TSgF& t)
{
    NetApi32& net = Use<NetApi32>();
    if (!net.LoadLibrary())
        return false;
    if (!net.HasFunction(NetFunction::NetFileEnum) || !net.HasFunction(NetFunction::NetApiBufferFree)) {
        net.FreeLibrary();
        return false;
    }
    NetApiBuffer buf;
    std::uint32_t read = 0, total = 0;
    const std::uint32_t rc = net.NetFileEnum(OpenFilesFilter(), 3, buf, MAX_PREFERRED_LENGTH, read, total);
    if (rc != NERR_Success) {
        log::LogError("NetFileEnumNT", static_cast<long>(rc), net.LastDiagnostic());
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
bool Read9x(TSgF& t)
{
    SvrApi& svr = Use<SvrApi>();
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
        log::LogError("NetFileEnum", static_cast<long>(rc));
    } else {
        const std::string& filter = OpenFilesFilter();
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

}  // namespace

void ReadOpenFiles()
{
    if (Engine().IsNT && Engine().Level10Fallback)
        return;
    auto fresh = std::make_unique<TSgF>();
    const bool bound = Engine().IsNT ? ReadNt(*fresh) : Read9x(*fresh);
    if (!bound)
        return;

    std::unique_ptr<TSgF>& live = LiveFiles();
    if (!live)
        live = std::make_unique<TSgF>();
    if ((config::Settings().LogLevel & config::LogFiles) != 0) {
        // Matched by id text alone: a file whose id stays while its path or
        // user changes is not reported.
        const std::unordered_set<std::string> now(fresh->Ids.begin(), fresh->Ids.end());
        const std::unordered_set<std::string> before(live->Ids.begin(), live->Ids.end());
        for (int i = 0; i < live->Count; ++i)
            if (!now.count(live->Ids[static_cast<std::size_t>(i)]))
                log::WriteLog(log::lkFileClose, log::EscapeControls(live->Users[static_cast<std::size_t>(i)]) +
                                                    res::sFileLogSeparator +
                                                    log::EscapeControls(live->Paths[static_cast<std::size_t>(i)]));
        for (int i = 0; i < fresh->Count; ++i)
            if (!before.count(fresh->Ids[static_cast<std::size_t>(i)]))
                log::WriteLog(log::lkFileOpen, log::EscapeControls(fresh->Users[static_cast<std::size_t>(i)]) +
                                                   res::sFileLogSeparator +
                                                   log::EscapeControls(fresh->Paths[static_cast<std::size_t>(i)]));
    }
    live = std::move(fresh);
}

}  // namespace vardolin::engine
