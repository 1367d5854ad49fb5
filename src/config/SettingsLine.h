#pragma once
// The settings line of the log: the LogLevel, the TCP/IP watching and the
// name resolution as they are now, and the program's version.

namespace vardolin::config {

// Writes the settings line, at start-up and after each save.
void LogSettings();

}  // namespace vardolin::config
