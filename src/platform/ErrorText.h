#pragma once
#include <cstdint>
#include <string>

namespace vardolin::platform {

// The system's message text for a Win32 error code, as FormatMessage gives
// it: a sentence with its full stop and a CR LF at the end. A code the table
// does not know gives "Unknown error N." in the same form, so that a message
// built from it is never empty. As FormatMessage, in the language asked for:
// Hungarian for 1038, English for any other.
inline constexpr std::uint32_t kMessageLanguageHungarian = 1038;
std::string SysErrorMessage(std::uint32_t code, std::uint32_t languageId = 1033);

}  // namespace vardolin::platform
