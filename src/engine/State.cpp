/*
 * Holds the one program-wide state object and sets it up at start. InitializeEngine first checks
 * that sockets work, then detects the platform, then sets the polling flags; when Winsock cannot
 * start it throws before the last two steps, so those flags keep their earlier values.
 */
#include "engine/State.h"

#include "platform/Os.h"

namespace vardolin::engine {

EngineState& Engine()
{
    static EngineState state;
    return state;
}

bool DetectPlatform(bool& isNT)
{
    platform::OsVersionInfo info;
    info.dwOSVersionInfoSize = 148;
    if (!platform::Use<platform::Os>().GetVersionExA(info))
        return false;
    switch (info.dwPlatformId) {
    case platform::VER_PLATFORM_WIN32s:
        return false;
    case platform::VER_PLATFORM_WIN32_WINDOWS:
        isNT = false;
        return true;
    case platform::VER_PLATFORM_WIN32_NT:
        isNT = true;
        return true;
    default:
        return true;
    }
}

void InitializeEngine()
{
    EngineState& e = Engine();
    e.WinsockStartedHere = false;
    e.SocketsUsable = true;

    auto& ws = platform::Use<platform::Winsock>();
    // The lookup is a probe: only a failure with WSANOTINITIALISED shows that Winsock still has to
    // be started, and other failures are passed over.
    if (!ws.gethostbyname("localhost") && ws.WSAGetLastError() == platform::WSANOTINITIALISED) {
        if (ws.WSAStartup(0x0101, e.WsaData) == 0) {
            e.WinsockStartedHere = true;
        } else {
            e.SocketsUsable = false;
            throw ESocketError("WSAStartup error " + std::to_string(ws.WSAGetLastError()));
        }
    }

    e.PlatformDetected = DetectPlatform(e.IsNT);

    e.ServerRunning = true;
    e.Level10Fallback = false;
    e.RefreshOn = true;
    e.PollBusy = false;
    e.PollPaused = false;
}

}  // namespace vardolin::engine
