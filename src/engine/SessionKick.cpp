#include "engine/SessionKick.h"

#include "config/Settings.h"
#include "engine/TcpKick.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Dialogs.h"
#include "platform/NetApi.h"

namespace vardolin::engine {

using namespace platform;

namespace {

// A kick the server did not carry out must never look like one that did: the
// row would stay, and the user would take the client for gone. The one quiet
// failure is "no such client": the session had already ended by itself.
void TellFailedKick(std::uint32_t rc)
{
    if (rc != NERR_ClientNameNotFound)
        ShowMessage(KickErrorText(rc), "Vardolin", MB_OK | MB_ICONERROR);
}

}  // namespace

long KickServerSession(bool isNT, const std::string& computer, std::uint32_t key)
{
    if (isNT) {
        NetApi32& net = Use<NetApi32>();
        if (!net.LoadLibrary())
            return -1;
        if (!net.HasFunction(NetFunction::NetSessionDel)) {
            net.FreeLibrary();
            return -1;
        }
        const std::uint32_t rc = net.NetSessionDel("\\\\" + computer);
        if (rc != NERR_Success) {
            log::LogError("NetSessionDelNT", static_cast<long>(rc), net.LastDiagnostic());
            TellFailedKick(rc);
        }
        net.FreeLibrary();
        return static_cast<long>(rc);
    }

    SvrApi& svr = Use<SvrApi>();
    if (!svr.LoadLibrary())
        return -1;
    if (!svr.HasFunction(NetFunction::NetSessionDel)) {
        svr.FreeLibrary();
        return -1;
    }
    const auto asSigned = static_cast<std::int32_t>(key);
    std::uint32_t rc = ERROR_INVALID_PARAMETER;
    if (asSigned >= -32768 && asSigned <= 32767)
        rc = svr.NetSessionDel(computer, static_cast<std::int16_t>(asSigned));
    if (rc != NERR_Success) {
        log::LogError("NetSessionDel", static_cast<long>(rc));
        TellFailedKick(rc);
    }
    svr.FreeLibrary();
    return static_cast<long>(rc);
}

}  // namespace vardolin::engine
