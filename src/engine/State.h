#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "engine/SessionTable.h"
#include "platform/Winsock.h"

namespace vardolin::engine {

// The engine's program-wide state. Touched only on the GUI thread.
struct EngineState {
    bool IsNT = false;
    bool PlatformDetected = false;
    bool WinsockStartedHere = false;
    bool SocketsUsable = true;
    bool ServerRunning = true;
    bool Level10Fallback = false;
    bool RefreshOn = true;
    bool PollBusy = false;
    bool PollPaused = false;
    std::unique_ptr<TSgS> LiveSessions;
    // Held in 32 bits: a busy server with TCP/IP watching passes 65535 rows.
    std::uint32_t SessionCount = 0;
    std::uint32_t OpenCount = 0;
    // What the last reading of the server's session list returned (0: read);
    // the main window tells the user why a refused list shows no sessions.
    std::uint32_t SessionEnumResult = 0;
    platform::WsaData WsaData;
};

EngineState& Engine();

// Raised by the start-up when Winsock cannot be started; its text is
// "WSAStartup error " and the code.
class ESocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks the platform for its version; true when the family is known, with
// isNT set (an unknown id leaves isNT as it was).
bool DetectPlatform(bool& isNT);

// The engine's start-up: starts Winsock when no one has, detects the
// platform and sets every flag to its initial value. Throws ESocketError.
void InitializeEngine();

}  // namespace vardolin::engine
