#pragma once
#include <string>

namespace vardolin::platform {
class SambaServer;
}

namespace vardolin::engine {

// Ends a client's server sessions from a session row of the grid: every
// session of the client computer ends, whatever its user (computer is the
// row's Computers text, or the peer address of a row shown by a resolved
// name).
//
// A failure is logged ("NetSessionDelNT") with the server's words and,
// unless the server knows no such client any more (2312), shown as the
// system's text for the code ending in "!", as a failed close of a TCP
// connection is; the row stays until a poll no longer finds the session.
// Returns the server's result: 0 when the sessions have ended. The caller
// pauses polling around it.
long KickServerSession(platform::SambaServer& server, const std::string& computer);

}  // namespace vardolin::engine
