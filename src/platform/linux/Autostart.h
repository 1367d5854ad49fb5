#pragma once
// The Run key's value "Vardolin" as an XDG autostart desktop entry.
#include <optional>
#include <string>

namespace vardolin::platform::autostart {

// A desktop entry that starts program (a full path) with no arguments,
// quoted and escaped as the desktop entry rules ask.
std::string DesktopEntry(const std::string& name, const std::string& program);
// The program of an entry's Exec line, unquoted; nothing when there is none.
std::optional<std::string> ExecProgram(const std::string& entry);

}  // namespace vardolin::platform::autostart
