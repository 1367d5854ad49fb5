#pragma once
#include <cstdint>
#include <string>

#include "platform/TcpTable.h"

namespace vardolin::engine {

// Closes the connection of a TCP/IP row by the endpoints the reading gave
// it; nothing is looked up (its texts may show a resolved name or a port's
// name, and those may point elsewhere now). On failure the error entry
// "setTcpEntry" ("setTcp6Entry" for IPv6) is logged and the system's text
// for the code is shown, ending in "!".
//
// Returns the result of the close: 0 when the connection is gone. The
// caller pauses polling around it.
long KickConnection(const platform::Connection& connection);

// The system message text for code as the message box shows it, in the
// language of the program's texts (UserLanguage): trailing blanks, control
// characters and full stops removed, then "!".
std::string KickErrorText(std::uint32_t code);

}  // namespace vardolin::engine
