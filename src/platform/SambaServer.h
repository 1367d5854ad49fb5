#pragma once
// The local file server as the program sees it: who holds a session, which
// share each session has connected, which files are open, taken as one
// reading of one moment; and the one thing the program asks of it, ending a
// client's sessions. Records are in the program's words; a failure is a
// Result whose code is what the log and the user see.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/Seam.h"

namespace vardolin::platform {

// Result codes of the server.
constexpr std::uint32_t kServerNotStarted = 2114;     // no server runs, or none is installed
constexpr std::uint32_t kServerInternalError = 2140;  // the server's tool failed
constexpr std::uint32_t kClientNotFound = 2312;       // no session of that client

// How much a reading may show. The full one is for root and the members of
// the program's group; anyone else may see who is connected but not what
// they have open.
enum class ReadingLevel { Full, Restricted };

struct Session {
    std::string id;  // the server's own id of the session
    std::string user;
    std::string computer;  // the name the client gave itself (its claim)
    // The text the session is shown, logged and ended by: the client's name,
    // or its real peer address when that name reads as an address (a client
    // may call itself after another computer's address).
    std::string shownName;
    std::string peerAddress;  // where the connection really comes from, numeric; "" unknown
    std::uint16_t peerPort = 0;
    std::string protocol;             // the dialect spoken ("SMB3_11"); "" unknown
    std::string encryption;           // the cipher, "" when none or unknown
    std::string signing;              // the signing algorithm, "" when none or unknown
    std::int64_t connectedSince = 0;  // Unix seconds
    std::uint32_t openCount = 0;      // 0 in a restricted reading
};

struct TreeConnection {
    std::string session;  // Session::id
    std::string share;
    std::int64_t connectedSince = 0;  // Unix seconds, 0 unknown
};

struct OpenFile {
    std::uint32_t id = 0;  // stays the same while the open lives
    std::string session;   // Session::id of the holder, "" unknown
    std::string user;
    std::string path;           // the file's full local path
    std::int64_t openedAt = 0;  // Unix seconds, 0 unknown
};

struct Reading {
    // How taking it went: on a failure the lists are empty and say nothing
    // about who is there.
    Result result;
    ReadingLevel level = ReadingLevel::Full;
    std::int64_t takenAt = 0;  // Unix seconds of the server's moment
    std::vector<Session> sessions;
    std::vector<TreeConnection> trees;
    std::vector<OpenFile> files;  // empty in a restricted reading
};

// Seconds the session had been connected when the reading was taken, never
// below zero.
inline std::uint32_t SecondsConnected(const Reading& r, const Session& s)
{
    const std::int64_t d = r.takenAt - s.connectedSince;
    return d <= 0 ? 0u : d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
}

class SambaServer {
public:
    virtual ~SambaServer() = default;
    // One reading of the server now. Results: 0; 5 when the caller may not
    // read it; 13 when an answer was cut off or does not read; 2114 when no
    // server runs; 2140 when its tool failed. May be called from any thread.
    virtual Reading Read(ReadingLevel level) = 0;
    // Ends every session of the client computer shown as client (a
    // Session::shownName, or a name that resolves to a session's peer).
    // 0 only once the server no longer lists them; 2312 when it lists none;
    // 5 without the right.
    virtual Result EndClientSessions(const std::string& client) = 0;
};

template <>
SambaServer& SystemInstance<SambaServer>();

}  // namespace vardolin::platform
