#pragma once
#include <cstdint>
#include <string>

namespace vardolin::platform {

// The system's message text for a Win32 error code, as FormatMessage gives
// it: a sentence with its full stop and a CR LF at the end. A code the table
// does not know gives "Unknown error N." in the same form, so that a message
// built from it is never empty.
std::string SysErrorMessage(std::uint32_t code);

}  // namespace vardolin::platform
