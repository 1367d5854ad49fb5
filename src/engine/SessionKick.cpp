#include "engine/SessionKick.h"

#include "engine/TcpKick.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/SambaServer.h"

namespace vardolin::engine {

using namespace platform;

long KickServerSession(SambaServer& server, const std::string& computer)
{
    const Result r = server.EndClientSessions(computer);
    if (!r.ok()) {
        log::LogError("NetSessionDelNT", static_cast<long>(r.code), r.detail);
        // A kick the server did not carry out must never look like one that
        // did: the row would stay, and the user would take the client for
        // gone. The one quiet failure is "no such client": the session had
        // already ended by itself.
        if (r.code != kClientNotFound)
            ShowMessage(KickErrorText(r.code), "Vardolin", MB_OK | MB_ICONERROR);
    }
    return static_cast<long>(r.code);
}

}  // namespace vardolin::engine
