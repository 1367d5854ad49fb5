#include "engine/SessionKick.h"

#include "config/Settings.h"
#include "engine/State.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/NetApi.h"

namespace vardolin::engine {

using namespace platform;

long KickServerSession(const std::string& computer, std::uint32_t key)
{
    if (Engine().IsNT) {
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
    if (rc != NERR_Success)
        log::LogError("NetSessionDel", static_cast<long>(rc));
    svr.FreeLibrary();
    return static_cast<long>(rc);
}

}  // namespace vardolin::engine
