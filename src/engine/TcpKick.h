#pragma once
#include <cstdint>
#include <string>

#include "platform/TcpTable.h"

namespace vardolin::engine {

// Closes the TCP connection that a TCP/IP row of the session table stands
// for: computer is its Computers text (a dotted address, or a host name when
// names are resolved), users its "remote»local" port text, key its Keys entry
// (the local address in network byte order). The ports are looked up again in
// the port table, the computer is resolved back to an address.
//
// On failure the error entry "setTcpEntry" is logged and the system's text
// for the code is shown, ending in "!". A port text that is neither a name in
// the port table nor a port number goes to the general error report and
// closes nothing. A text without "»" does nothing.
//
// An IPv6 row gives its Locals6 text as local6 (key is 0 then): its computer
// is resolved back to an IPv6 address, and the connection is closed with
// closed the same way, its failures logged as "setTcp6Entry".
//
// Returns the result of the close: 0 when the connection is gone; -1 when
// no close was tried. The caller pauses polling around it.
long KickTcpConnection(const std::string& computer, const std::string& users, std::uint32_t key,
                       const std::string& local6 = {});

// Closes the connection of a TCP/IP row by the endpoints a reading gave it,
// with the failure handling of KickTcpConnection. Nothing is looked up.
long KickConnection(const platform::Connection& connection);

// The system message text for code as the message box shows it, in the
// language of the program's texts (UserLanguage): trailing blanks, control
// characters and full stops removed, then "!".
std::string KickErrorText(std::uint32_t code);

}  // namespace vardolin::engine
