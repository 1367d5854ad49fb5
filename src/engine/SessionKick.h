#pragma once
#include <cstdint>
#include <string>

namespace vardolin::engine {

// Ends a server session from a session row of the grid. On NT (isNT) every session
// of the client computer ends, whatever its user (computer is the row's
// Computers text; the server is asked for "\\" + computer). On Windows 9x the
// one session with that key ends (key is the row's Keys entry, handed over
// as a signed 16-bit value; a key outside -32768 .. 32767 is refused with
// 87 rather than cut to another session's key).
//
// A failure is logged ("NetSessionDelNT" / "NetSessionDel") and, unless the
// server knows no such client any more (2312), shown as the system's text for
// the code ending in "!", as a failed close of a TCP connection is; the row
// stays until a poll no longer finds the session.
// Returns the server's result: 0 when the sessions have ended, -1 when the
// server library or its NetSessionDel cannot be had. The caller pauses polling
// around it.
long KickServerSession(bool isNT, const std::string& computer, std::uint32_t key);

}  // namespace vardolin::engine
